/*
 * Lengthens the pause with each failure, 60 s up to 1920 s, then cuts 3840 s to 3600 s.
 */
#include "uploadBackoff.h"

uploadBackoff::uploadBackoff(std::function<qint64()> clock) : now(std::move(clock)) { }

void uploadBackoff::failed()
{
    delay = delay == 0 ? firstDelayMs : qMin(delay * 2, longestDelayMs);
    until = now() + delay;
}

void uploadBackoff::succeeded()
{
    delay = 0;
    until = 0;
}

bool uploadBackoff::waiting() const
{
    return delay != 0 && now() < until;
}
