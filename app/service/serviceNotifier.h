#ifndef SERVICENOTIFIER_H
#define SERVICENOTIFIER_H

#include <QString>

// Tells the service manager how the controller is: ready, stopping, a short
// status line and the watchdog's "still alive". Without NOTIFY_SOCKET (started
// by hand, in the tests) every call does nothing.
class serviceNotifier
{
public:
    serviceNotifier();

    bool enabled() const { return m_enabled; }
    void ready();
    void stopping();
    // Sent only when it differs from the last status sent.
    void status(const QString &text);
    void watchdog();
    // Half the watchdog period the manager expects, 0 when it expects none.
    int watchdogIntervalMs() const;

private:
    void send(const QByteArray &state);

    bool m_enabled;
    QString m_lastStatus;
};

#endif
