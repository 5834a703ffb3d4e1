/*
 * Starts a run on the set weekday and ends it after runMs, or as soon as the plant is no longer
 * idle. The start follows the local time passed in, the length the injected clock.
 */
#include "pumpExercise.h"

#include <utility>

pumpExercise::pumpExercise(int day, QTime at, debugComponent *debug, std::function<qint64()> clock)
    : m_day(day),
      m_at(at),
      m_clock(std::move(clock)),
      m_endsAt(-1),
      m_flag(debug, nullptr, QString(), QStringLiteral("Pump and valve exercise started"),
          QStringLiteral("Pump and valve exercise ended"))
{
}

bool pumpExercise::update(bool idle, const QDateTime &now)
{
    const qint64 mono = m_clock();
    if (m_flag.isActive() && (!idle || mono >= m_endsAt))
        m_flag.set(false);
    // Qt counts Monday 1 to Sunday 7.
    const bool due = now.date().dayOfWeek() % 7 == m_day && now.time() >= m_at && m_lastRun != now.date();
    if (!m_flag.isActive() && idle && due) {
        // Noted at the start, so a run cut short by demand is not resumed that day.
        m_lastRun = now.date();
        m_endsAt = mono + runMs;
        m_flag.set(true);
    }
    return m_flag.isActive();
}
