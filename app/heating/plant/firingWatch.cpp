/*
 * Measures how long the boiler has been on without firing and raises the flag once that reaches
 * the timeout. Firing or switching off clears both flag and time.
 */
#include "firingWatch.h"

#include <utility>

firingWatch::firingWatch(qint64 timeoutMs, debugComponent *debug, alarmRegistry *alarms, std::function<qint64()> clock)
    : m_timeoutMs(timeoutMs),
      m_clock(std::move(clock)),
      m_silentSince(-1),
      m_flag(debug, alarms, QStringLiteral("BoilerNotFiring"), QStringLiteral("Boiler not firing"),
          QStringLiteral("Boiler not firing - cleared"))
{
}

void firingWatch::update(bool boilerOn, bool firing)
{
    if (!boilerOn || firing) {
        m_silentSince = -1;
        m_flag.set(false);
        return;
    }
    const qint64 now = m_clock();
    // Set only by the first silent update, so later ones measure the whole stretch.
    if (m_silentSince < 0)
        m_silentSince = now;
    if (now - m_silentSince >= m_timeoutMs)
        m_flag.set(true);
}
