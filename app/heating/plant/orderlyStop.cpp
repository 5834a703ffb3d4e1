#include "orderlyStop.h"

#include <utility>

orderlyStop::orderlyStop(qint64 deadlineMs, std::function<qint64()> clock)
    : m_deadlineMs(deadlineMs), m_clock(std::move(clock))
{
}

void orderlyStop::begin(bool boilerMayBeOn, qint64 overrunMs, qint64 overrunEnd, bool needsConfirmation)
{
    m_active = true;
    m_begunAt = m_clock();
    m_boilerMayBeOn = boilerMayBeOn;
    m_overrunMs = overrunMs;
    m_overrunEnd = overrunEnd;
    m_confirmed = false;
    m_cut = false;
    confirm(!needsConfirmation);
}

void orderlyStop::confirm(bool confirmedOff)
{
    if (m_confirmed || !confirmedOff)
        return;
    m_confirmed = true;
    // The overrun carries the heat out of an exchanger that was firing until
    // the relay actually opened, not until it was told to.
    if (m_boilerMayBeOn)
        m_overrunEnd = m_clock() + m_overrunMs;
}

orderlyStop::step orderlyStop::update(bool confirmedOff)
{
    confirm(confirmedOff);
    const qint64 now = m_clock();
    if (!m_confirmed)
        return now - m_begunAt >= m_deadlineMs ? step::failed : step::awaitingConfirmation;
    return now < m_overrunEnd && !m_cut ? step::overrun : step::done;
}

qint64 orderlyStop::overrunLeft() const
{
    return m_confirmed ? qMax<qint64>(0, m_overrunEnd - m_clock()) : 0;
}
