#ifndef PLANTCLOCK_H
#define PLANTCLOCK_H

#include <QDateTime>

#include <functional>

#include "monotonicClock.h"

// The two times the plant logic reads. Deadlines run on the monotonic one, so
// that setting the wall clock (an NTP step at boot on a board without a
// real-time clock) cannot stretch or cut an overrun; the weekly exercise reads
// local time. Tests pass their own of both.
struct plantClock {
    std::function<qint64()> monotonicMs = &monotonicClock::ms;
    std::function<QDateTime()> now = &QDateTime::currentDateTime;
};

#endif
