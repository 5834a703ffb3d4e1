#ifndef MONOTONICCLOCK_H
#define MONOTONICCLOCK_H

#include <QtGlobal>

// Milliseconds on a clock that never jumps with the wall clock (NTP, a hand
// setting): the one source for every interval the program measures.
namespace monotonicClock
{

qint64 ms();

} // namespace monotonicClock

#endif
