/*
 * Reads std::chrono::steady_clock in whole milliseconds; only differences between readings carry
 * meaning.
 */
#include "monotonicClock.h"

#include <chrono>

namespace monotonicClock
{

qint64 ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace monotonicClock
