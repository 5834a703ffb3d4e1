#ifndef SERVICENOTIFIER_H
#define SERVICENOTIFIER_H

#include <QByteArray>
#include <QString>

#include <memory>

class debugComponent;
class repeatedFailure;

// Tells the service manager how the controller is: ready, stopping, a short
// status line and the watchdog's "still alive". Without NOTIFY_SOCKET (started
// by hand, in the tests) every call does nothing.
// The notification protocol is one datagram per message on the AF_UNIX socket
// the manager names; it is spoken here directly, so the controller carries no
// client library (and the libraries it pulls in) for a few lines of text.
class serviceNotifier
{
public:
    explicit serviceNotifier(debugComponent *log = nullptr);
    ~serviceNotifier();
    serviceNotifier(const serviceNotifier &) = delete;
    serviceNotifier &operator=(const serviceNotifier &) = delete;

    bool enabled() const { return m_enabled; }
    void ready();
    void stopping();
    // Sent only when it differs from the last status sent.
    void status(const QString &text);
    void watchdog();
    // Half the watchdog period the manager expects, at least 500 ms; 0 when it expects none.
    int watchdogIntervalMs() const;

private:
    void send(const QByteArray &state);

    debugComponent *m_log;
    QByteArray m_socketName;
    bool m_enabled;
    int m_fd;
    int m_socketError;
    // A failing socket is logged when it starts failing, not at every ping.
    const std::unique_ptr<repeatedFailure> m_failure;
    QString m_lastStatus;
};

#endif
