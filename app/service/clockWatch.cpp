/*
 * Compares the wall clock with a monotonic one at each check, to tell a step in system time from
 * time merely passing, and separately judges whether the wall time is late enough to be believed.
 * Once start() has run, the timer repeats check(). A jump is reported each time one is found,
 * while the trust verdict is remembered so that the log and the alarm act only when it changes.
 */
#include "clockWatch.h"

#include <QDateTime>
#include <QTimer>

#include "alarmRegistry.h"
#include "datastore.h"
#include "debugComponent.h"
#include "debugMessage.h"
#include "monotonicClock.h"
#include "programVersion.h"

namespace
{

const qint64 jumpLimitMs = 5 * 60 * 1000;
const QString alarmName = QStringLiteral("ClockUnsynchronised");

QString utcText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm 'UTC'"));
}

} // namespace

clockWatch::clockWatch(
    datastore *store, debugComponent *log, QObject *parent, msClock wall, msClock monotonic, qint64 trustFromMs)
    : QObject(parent),
      m_store(store),
      m_log(log),
      m_wall(wall ? std::move(wall) : msClock(&QDateTime::currentMSecsSinceEpoch)),
      m_monotonic(monotonic ? std::move(monotonic) : msClock(&monotonicClock::ms)),
      m_trustFrom(trustFromMs >= 0 ? trustFromMs : programVersion::releaseEpochMs()),
      m_timer(new QTimer(this)),
      m_lastWall(m_wall()),
      m_lastMonotonic(m_monotonic()),
      m_trusted(-1)
{
    connect(m_timer, &QTimer::timeout, this, &clockWatch::check);
}

void clockWatch::start(int intervalMs)
{
    // The first verdict comes at once instead of one interval later.
    check();
    m_timer->start(intervalMs);
}

void clockWatch::check()
{
    const qint64 wall = m_wall();
    const qint64 monotonic = m_monotonic();
    // Passing time cancels out: a wall gain of 3610000 ms against a monotonic gain of 10000 ms
    // leaves 3600000, logged as 60.0 minutes. A clock set back gives a negative drift, hence qAbs
    // below.
    const qint64 drift = (wall - m_lastWall) - (monotonic - m_lastMonotonic);
    // Both readings move on at each check, so one step is reported once and a slow drift never
    // adds up to the limit.
    m_lastWall = wall;
    m_lastMonotonic = monotonic;
    if (qAbs(drift) > jumpLimitMs) {
        m_log->log(QStringLiteral("System clock jumped by %1 minutes").arg(double(drift) / 60000.0, 0, 'f', 1), 0,
            debugMessage::warning);
        Q_EMIT jumped(drift);
    }

    const bool trusted = wall >= m_trustFrom;
    // The initial -1 equals neither 0 nor 1, so the first check always passes this test.
    if (int(trusted) == m_trusted)
        return;
    const bool first = m_trusted < 0;
    m_trusted = int(trusted);
    if (trusted) {
        // Said only when it was distrusted before; a right clock at start is normal.
        if (!first)
            m_log->log(QStringLiteral("System clock set to %1: the programmes follow it").arg(utcText(wall)), 0);
        m_store->alarms().clear(alarmName);
        return;
    }
    // The mode is read only when trust is lost, so it must be set before start() to shape a notice
    // raised there.
    const QString notice = scheduleOptions::unsyncedNotice(m_mode);
    m_log->log(QStringLiteral("System clock reads %1, before this release was made (%2): %3")
                   .arg(utcText(wall), utcText(m_trustFrom), notice),
        0, debugMessage::warning);
    m_store->alarms().raise(alarmName, notice);
}
