#ifndef THREADHEARTBEAT_H
#define THREADHEARTBEAT_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class debugComponent;
class QTimer;

// Pings the service manager's watchdog only while every thread answers: the GUI
// thread (which runs this) and each watched worker, asked with a queued call at
// every beat. A worker that has not answered for the larger of three of its own
// periods and `minimumStuckMs` stops the pings, so the manager restarts a hung
// controller instead of leaving it running.
class threadHeartbeat : public QObject
{
    Q_OBJECT
public:
    threadHeartbeat(
        debugComponent *log, std::function<void()> ping, int minimumStuckMs = 30000, QObject *parent = nullptr);

    // `worker` lives on the thread to watch; `periodMs` is its own period (0 if none).
    void watch(QObject *worker, const QString &name, int periodMs);
    void start(int intervalMs);

private Q_SLOTS:
    void beat();

private:
    struct watched {
        QPointer<QObject> worker;
        QString name;
        qint64 limitMs;
        std::shared_ptr<std::atomic<qint64>> answeredAt;
        bool reported;
    };

    debugComponent *m_log;
    std::function<void()> m_ping;
    int m_minimumStuckMs;
    QTimer *m_timer;
    QList<watched> m_workers;
};

#endif
