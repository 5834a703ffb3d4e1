#include "serviceNotifier.h"

#include <QByteArray>

#include <systemd/sd-daemon.h>

serviceNotifier::serviceNotifier() : m_enabled(!qEnvironmentVariableIsEmpty("NOTIFY_SOCKET")) { }

void serviceNotifier::ready()
{
    send("READY=1");
}

void serviceNotifier::stopping()
{
    send("STOPPING=1");
}

void serviceNotifier::status(const QString &text)
{
    if (text == m_lastStatus)
        return;
    m_lastStatus = text;
    QByteArray line = text.toUtf8();
    // One line: the manager shows the status as it is.
    line.replace('\n', ' ');
    send("STATUS=" + line);
}

void serviceNotifier::watchdog()
{
    send("WATCHDOG=1");
}

int serviceNotifier::watchdogIntervalMs() const
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return 0;
    return int(qMax<uint64_t>(usec / 2000, 1));
}

void serviceNotifier::send(const QByteArray &state)
{
    if (m_enabled)
        sd_notify(0, state.constData());
}
