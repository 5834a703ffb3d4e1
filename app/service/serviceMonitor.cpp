/*
 * Connects the controller's state to the service manager through a serviceNotifier and a
 * threadHeartbeat. started reports readiness, begins the regular status refresh and, if the
 * manager expects watchdog pings, registers the workers with the heartbeat. The heartbeat calls
 * back into the notifier for a ping while the workers answer.
 */
#include "serviceMonitor.h"

#include <QTimer>

#include "alarmRegistry.h"
#include "datastore.h"
#include "debugComponent.h"
#include "eventLoop.h"
#include "instrument.h"
#include "sampler.h"
#include "threadHeartbeat.h"

namespace
{

const int statusIntervalMs = 5000;

} // namespace

serviceMonitor::serviceMonitor(datastore *store, debugComponent *log, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_log(log),
      m_notifier(log),
      m_heartbeat(new threadHeartbeat(
          log, [this]() { m_notifier.watchdog(); }, 30000, this)),
      m_statusTimer(new QTimer(this))
{
    connect(m_statusTimer, &QTimer::timeout, this, &serviceMonitor::refreshStatus);
}

void serviceMonitor::started(const eventLoop &assembler)
{
    if (!m_notifier.enabled())
        return;
    m_notifier.ready();
    // Sent at once; otherwise the first status would wait for the timer's first five seconds.
    refreshStatus();
    m_statusTimer->start(statusIntervalMs);
    const int interval = m_notifier.watchdogIntervalMs();
    if (interval <= 0)
        return;
    // A sampler's permitted silence grows with its period, while instruments pass 0 and so get the
    // 30000 ms minimum set in the constructor.
    for (sampler *s : assembler.samplers())
        m_heartbeat->watch(s, QStringLiteral("Data sampler %1").arg(s->debug->name()), s->period());
    for (instrument *unit : assembler.instruments())
        m_heartbeat->watch(unit, QStringLiteral("Instrument %1").arg(unit->name), 0);
    // Comes after the registrations because start makes its first round immediately.
    m_heartbeat->start(interval);
}

void serviceMonitor::stopping()
{
    m_notifier.status(QStringLiteral("stopping"));
    m_notifier.stopping();
}

QString serviceMonitor::statusText() const
{
    const auto onOff = [this](const char *key) {
        return m_store->query(QLatin1String(key)).toBool() ? QStringLiteral("on") : QStringLiteral("off");
    };
    const QString services
        = QStringLiteral("heating %1, hot water %2").arg(onOff("heatTimerOn"), onOff("waterTimerOn"));
    const QStringList alarms = m_store->alarms().activeTexts();
    if (alarms.isEmpty())
        return services;
    // Two active alarms give "2 alarms: A; B; heating on, hot water off". The last two texts are
    // filled in by one call, so a percent sign and digit inside an alarm text are not taken for a
    // place marker.
    return QStringLiteral("%1 alarm%2: %3; %4")
        .arg(alarms.size())
        .arg(alarms.size() == 1 ? QString() : QStringLiteral("s"))
        .arg(alarms.join(QStringLiteral("; ")), services);
}

void serviceMonitor::refreshStatus()
{
    m_notifier.status(statusText());
}
