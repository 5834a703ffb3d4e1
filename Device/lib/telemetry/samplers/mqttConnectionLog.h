#ifndef MQTTCONNECTIONLOG_H
#define MQTTCONNECTIONLOG_H

#include <QMutex>
#include <QSet>
#include <QString>

#include "repeatedFailure.h"

class debugComponent;

// What the MQTT client tells of its connection. While the broker cannot be
// reached (absent, refusing the login, dropping each connection soon after it
// is made) libmosquitto retries every minute for as long as it lasts: the
// first failure is logged with its cause, the rest counted hourly, and the end
// is logged once a connection has held for a minute, so a broker that flaps
// does not write two lines a minute either.
class mqttConnectionLog
{
public:
    static constexpr int heldMs = 60000;

    mqttConnectionLog(debugComponent *log, const QString &host, int port);

    // A connection attempt failed before the broker answered.
    void attemptFailed(const QString &reason);
    // The broker answered the attempt with a refusal (a wrong login).
    void refused(const QString &reason);
    // An established connection broke.
    void lost(const QString &reason);
    void connected();
    // The connection made last has lasted `heldMs`: the failure is over.
    void held();
    // A warning or error of libmosquitto itself (the only word on a failed TLS
    // handshake); called on libmosquitto's thread. Each text once a failure.
    void libraryLine(const QString &text);

    bool failing() const { return m_failure.failing(); }

private:
    debugComponent *m_log;
    QString m_broker;
    repeatedFailure m_failure;
    QMutex m_lock;
    QSet<QString> m_libraryLines;
};

#endif
