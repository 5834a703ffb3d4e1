/*
 * Judges the measured flow against a minimum while the pump is commanded on, and raises a flag
 * when it is too low. pumpCommanded() sets when judging may begin, update() gives the verdict and
 * runs the stop and retry times, and decide() only reports whether a stop is running.
 */
#include "circulationWatch.h"

#include <utility>

#include "debugComponent.h"

circulationWatch::circulationWatch(
    double minFlow, bool stopsBoiler, debugComponent *debug, alarmRegistry *alarms, std::function<qint64()> clock)
    : m_minFlow(minFlow),
      m_stopsBoiler(stopsBoiler),
      m_clock(std::move(clock)),
      m_pumpSince(-1),
      m_judgeFrom(-1),
      m_stoppedUntil(-1),
      m_flag(debug, alarms, QStringLiteral("NoCirculation"), QStringLiteral("No circulation"),
          QStringLiteral("Circulation restored")),
      m_debug(debug)
{
}

void circulationWatch::pumpCommanded(bool on)
{
    if (!on) {
        m_pumpSince = -1;
    } else if (m_pumpSince < 0) {
        m_pumpSince = m_clock();
        // The later time wins, so restarting the pump cannot shorten a spin-up granted by a retry.
        m_judgeFrom = qMax(m_judgeFrom, m_pumpSince + spinUpMs);
    }
}

void circulationWatch::update(bool known, double flow)
{
    const qint64 now = m_clock();
    const bool pumpOn = m_pumpSince >= 0;

    // Comes before the verdict so that a retry gets its spin-up: a stop at 30000 ends at 330000,
    // and low flow can stop the boiler again only from 360000.
    if (m_stoppedUntil >= 0 && now >= m_stoppedUntil) {
        m_stoppedUntil = -1;
        m_judgeFrom = now + spinUpMs;
        m_debug->log(QStringLiteral("No circulation - trying the boiler again"), 0);
    }

    if (known && flow >= m_minFlow) {
        m_flag.set(false);
        if (m_stoppedUntil >= 0)
            m_debug->log(QStringLiteral("Circulation restored - boiler released"), 0);
        m_stoppedUntil = -1;
    } else if (known && pumpOn && now >= m_judgeFrom && m_stoppedUntil < 0) {
        if (!m_flag.isActive())
            m_flag.set(true, QStringLiteral("%1 l/min below %2 l/min").arg(flow, 0, 'f', 2).arg(m_minFlow, 0, 'f', 2));
        if (m_stopsBoiler) {
            m_stoppedUntil = now + retryMs;
            m_debug->log(QStringLiteral("No circulation - boiler stopped"), 0);
        }
    }
}

std::optional<bool> circulationWatch::decide(bool, bool)
{
    if (m_stoppedUntil >= 0)
        return false;
    return std::nullopt;
}
