/*
 * Remembers when the boiler last changed and, until the minimum time for its present state has
 * passed, answers a contrary wish with that state; otherwise it leaves the decision open.
 * boilerChanged() and boilerStoppedAgo() set the instant that decide() measures from.
 */
#include "antiCycling.h"

#include <utility>

antiCycling::antiCycling(qint64 minOffMs, qint64 minOnMs, debugComponent *debug, std::function<qint64()> clock)
    : m_minOffMs(minOffMs),
      m_minOnMs(minOnMs),
      m_clock(std::move(clock)),
      m_changedAt(-1),
      m_holdOff(debug, nullptr, QString(), QStringLiteral("Anti-cycling - boiler held off"),
          QStringLiteral("Anti-cycling - boiler may start")),
      m_holdOn(debug, nullptr, QString(), QStringLiteral("Anti-cycling - boiler held on"),
          QStringLiteral("Anti-cycling - boiler may stop"))
{
}

std::optional<bool> antiCycling::decide(bool wanted, bool boilerOn)
{
    // Before its first stop the boiler has no off time to keep.
    const qint64 since = m_changedAt < 0 ? -1 : m_clock() - m_changedAt;
    // With a minimum off time of 180000 ms, a wish 60000 ms after the stop is held, and one at
    // exactly 180000 ms passes.
    m_holdOff.set(wanted && !boilerOn && since >= 0 && since < m_minOffMs);
    m_holdOn.set(!wanted && boilerOn && since >= 0 && since < m_minOnMs);
    if (m_holdOff.isActive() || m_holdOn.isActive())
        return boilerOn;
    return std::nullopt;
}

void antiCycling::boilerChanged(bool on)
{
    m_changedAt = m_clock();
    // What started or stopped it ended the hold against that.
    (on ? m_holdOff : m_holdOn).set(false);
}

void antiCycling::boilerStoppedAgo(qint64 agoMs)
{
    m_changedAt = m_clock() - agoMs;
}
