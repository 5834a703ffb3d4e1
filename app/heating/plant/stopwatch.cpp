/*
 * Keeps a single end time, with -1 for none, so a stopwatch never started is not running.
 */
#include "stopwatch.h"

#include <utility>

stopwatch::stopwatch(std::function<qint64()> clock) : m_clock(std::move(clock)), m_deadline(-1) { }

void stopwatch::start(qint64 periodMs)
{
    m_deadline = periodMs > 0 ? m_clock() + periodMs : -1;
}

bool stopwatch::isRunning() const
{
    return m_deadline >= 0 && m_clock() < m_deadline;
}
