/*
 * Turns the progress of an orderlyStop into relay commands, one for each look at the card. The
 * first step() begins the stop from what that look showed; later ones only feed it the boiler's
 * readback.
 */
#include "safeState.h"

#include <utility>

safeState::safeState(qint64 overrunMs, qint64 owedMs, qint64 deadlineMs, std::function<qint64()> clock)
    : m_overrunMs(overrunMs), m_owedMs(owedMs), m_clock(clock), m_stop(deadlineMs, std::move(clock))
{
}

safeState::command safeState::step(const readback &seen)
{
    // A missing reading counts as not off, so a silent card is treated like a boiler that may be
    // firing.
    const bool boilerOff = seen.boiler.has_value() && !*seen.boiler;
    if (!m_begun) {
        m_begun = true;
        m_mayHaveFired = !boilerOff;
        m_stop.begin(m_mayHaveFired, m_overrunMs, m_clock() + m_owedMs, true);
    }
    switch (m_stop.update(boilerOff)) {
    case orderlyStop::step::awaitingConfirmation:
    case orderlyStop::step::overrun:
        m_wrote = true;
        return command::boilerOffPumpOn;
    case orderlyStop::step::done:
        m_result = result::done;
        // Found off, and nothing owed: as the controller's own stop left them.
        if (!m_wrote && seen.pump.has_value() && !*seen.pump)
            return command::none;
        // Also reached without a pump reading: off is then written, not assumed.
        return command::bothOff;
    case orderlyStop::step::failed:
        m_result = result::failed;
        break;
    }
    // The last command stands: boiler off, pump on.
    return command::none;
}
