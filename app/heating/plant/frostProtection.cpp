/*
 * Turns pipe temperatures into a flag with hysteresis; while it is set, decide() returns the wish
 * itself as a firm answer instead of leaving it open.
 */
#include "frostProtection.h"

frostProtection::frostProtection(double frostTemp, debugComponent *debug, alarmRegistry *alarms)
    : m_frostTemp(frostTemp),
      m_flag(debug, alarms, QStringLiteral("FrostProtection"), QStringLiteral("Frost protection active"),
          QStringLiteral("Frost protection ended"))
{
}

void frostProtection::update(bool usable, double temperature)
{
    // With a limit of 5.0 the flag comes on at 4.9, stays on at 6.9 and clears at 7.0.
    if (!usable)
        m_flag.set(false);
    else if (temperature < m_frostTemp && !m_flag.isActive())
        m_flag.set(true, QStringLiteral("%1 C below %2 C").arg(temperature, 0, 'f', 1).arg(m_frostTemp, 0, 'f', 1));
    else if (temperature >= m_frostTemp + hysteresisK)
        m_flag.set(false);
}

std::optional<bool> frostProtection::decide(bool wanted, bool)
{
    if (m_flag.isActive())
        return wanted;
    return std::nullopt;
}
