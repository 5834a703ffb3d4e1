/*
 * Decides at each timer beat whether the watchdog may be pinged, from the time each worker last
 * answered. A beat first judges the earlier answers, then queues a new question to each worker,
 * whose thread stores the time when it runs the call. The beat itself runs from this object's
 * event loop, so a hang there stops the pings too.
 */
#include "threadHeartbeat.h"

#include <QTimer>

#include "debugComponent.h"
#include "debugMessage.h"
#include "monotonicClock.h"

threadHeartbeat::threadHeartbeat(debugComponent *log, std::function<void()> ping, int minimumStuckMs, QObject *parent)
    : QObject(parent), m_log(log), m_ping(std::move(ping)), m_minimumStuckMs(minimumStuckMs), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &threadHeartbeat::beat);
}

void threadHeartbeat::watch(QObject *worker, const QString &name, int periodMs)
{
    // With the default minimum of 30000 ms, a period of 5000 gives a limit of 30000 and one of
    // 20000 gives 60000. The answer time starts at now, so a new worker has its full limit before
    // it counts as silent.
    m_workers.append({ worker, name, qMax<qint64>(3 * qint64(periodMs), m_minimumStuckMs),
        std::make_shared<std::atomic<qint64>>(monotonicClock::ms()), false });
}

void threadHeartbeat::start(int intervalMs)
{
    m_timer->start(intervalMs);
    beat();
}

void threadHeartbeat::beat()
{
    const qint64 now = monotonicClock::ms();
    bool allAnswer = true;
    for (watched &w : m_workers) {
        // A worker that has been destroyed is skipped and does not hold back the ping.
        if (!w.worker)
            continue;
        const qint64 silentMs = now - w.answeredAt->load();
        if (silentMs > w.limitMs) {
            allAnswer = false;
            if (!w.reported)
                m_log->log(QStringLiteral("%1 has not answered for more than %2 s: the watchdog is no longer told we "
                                          "are alive")
                               .arg(w.name)
                               .arg(double(w.limitMs) / 1000.0),
                    0, debugMessage::error);
            w.reported = true;
        } else if (w.reported) {
            m_log->log(QStringLiteral("%1 answers again").arg(w.name), 0);
            w.reported = false;
        }
        // Answered on the worker's own thread when its event loop gets to it.
        std::shared_ptr<std::atomic<qint64>> answeredAt = w.answeredAt;
        // The lambda holds its own share of the time, not a reference into m_workers, so a late
        // answer still has somewhere valid to write.
        QMetaObject::invokeMethod(
            w.worker, [answeredAt]() { answeredAt->store(monotonicClock::ms()); }, Qt::QueuedConnection);
    }
    if (allAnswer)
        m_ping();
}
