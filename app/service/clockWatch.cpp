#include "clockWatch.h"

#include <QDateTime>
#include <QTimer>

#include <sys/timex.h>

#include "alarmRegistry.h"
#include "datastore.h"
#include "debugComponent.h"
#include "debugMessage.h"
#include "monotonicClock.h"

namespace
{

const qint64 jumpLimitMs = 5 * 60 * 1000;
const QString alarmName = QStringLiteral("ClockUnsynchronised");

bool kernelClockSynchronised()
{
    struct timex state = {};
    const int result = ::adjtimex(&state);
    return result != TIME_ERROR && result != -1 && !(state.status & STA_UNSYNC);
}

} // namespace

clockWatch::clockWatch(
    datastore *store, debugComponent *log, QObject *parent, msClock wall, msClock monotonic, syncProbe synchronised)
    : QObject(parent),
      m_store(store),
      m_log(log),
      m_wall(wall ? std::move(wall) : msClock(&QDateTime::currentMSecsSinceEpoch)),
      m_monotonic(monotonic ? std::move(monotonic) : msClock(&monotonicClock::ms)),
      m_synchronised(synchronised ? std::move(synchronised) : syncProbe(&kernelClockSynchronised)),
      m_timer(new QTimer(this)),
      m_lastWall(m_wall()),
      m_lastMonotonic(m_monotonic()),
      m_syncKnown(-1)
{
    connect(m_timer, &QTimer::timeout, this, &clockWatch::check);
}

void clockWatch::start(int intervalMs)
{
    check();
    m_timer->start(intervalMs);
}

void clockWatch::check()
{
    const qint64 wall = m_wall();
    const qint64 monotonic = m_monotonic();
    const qint64 drift = (wall - m_lastWall) - (monotonic - m_lastMonotonic);
    m_lastWall = wall;
    m_lastMonotonic = monotonic;
    if (qAbs(drift) > jumpLimitMs)
        m_log->log(QStringLiteral("System clock jumped by %1 minutes").arg(double(drift) / 60000.0, 0, 'f', 1), 0,
            debugMessage::warning);

    const bool synchronised = m_synchronised();
    if (int(synchronised) == m_syncKnown)
        return;
    m_syncKnown = int(synchronised);
    if (synchronised) {
        m_log->log(QStringLiteral("System clock is synchronised"), 0);
        m_store->alarms().clear(alarmName);
    } else {
        m_log->log(QStringLiteral("System clock is not synchronised"), 0, debugMessage::warning);
        m_store->alarms().raise(alarmName, QStringLiteral("Clock not synchronised"));
    }
}
