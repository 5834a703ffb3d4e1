#ifndef SERVICEMONITOR_H
#define SERVICEMONITOR_H

#include <QObject>
#include <QString>

#include "serviceNotifier.h"

class datastore;
class debugComponent;
class eventLoop;
class threadHeartbeat;
class QTimer;

// The controller as the service manager sees it: ready once the system has
// started, a short status ("heating on, hot water off", "2 alarms: ..."),
// watchdog pings while every thread answers, and stopping at the orderly stop.
class serviceMonitor : public QObject
{
    Q_OBJECT
public:
    serviceMonitor(datastore *store, debugComponent *log, QObject *parent = nullptr);

    // After the assembler has started every worker.
    void started(const eventLoop &assembler);
    void stopping();

    QString statusText() const;

private:
    void refreshStatus();

    datastore *m_store;
    debugComponent *m_log;
    serviceNotifier m_notifier;
    threadHeartbeat *m_heartbeat;
    QTimer *m_statusTimer;
};

#endif
