/*
 * Reports the controller's state to the service manager as datagrams on the Unix socket that
 * NOTIFY_SOCKET names. The constructor reads the variable and opens the socket once; the public
 * calls build their text and pass it to send(), which logs trouble through repeatedFailure.
 * Without the variable nothing is sent.
 */
#include "serviceNotifier.h"

#include <QtGlobal>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "debugComponent.h"
#include "repeatedFailure.h"

namespace
{

// A path, or an abstract socket name written with a leading '@'.
bool socketAddress(const QByteArray &name, sockaddr_un *address, socklen_t *length)
{
    // The name must be shorter than sun_path, so that a path keeps a terminating zero from the
    // memset.
    if (name.isEmpty() || (name.at(0) != '/' && name.at(0) != '@') || size_t(name.size()) >= sizeof address->sun_path)
        return false;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, name.constData(), size_t(name.size()));
    // Every byte counts in an abstract name, so the length covers the name alone: "@run" counts
    // four bytes, not the zeros after them.
    if (name.at(0) == '@')
        address->sun_path[0] = '\0';
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
    return true;
}

} // namespace

// errno is kept at once, since later calls would have overwritten it by the time send() reports
// it.
serviceNotifier::serviceNotifier(debugComponent *log)
    : m_log(log),
      m_socketName(qgetenv("NOTIFY_SOCKET")),
      m_enabled(!m_socketName.isEmpty()),
      // Non-blocking: a manager that does not read must never hold up control.
      m_fd(m_enabled ? ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0) : -1),
      m_socketError(m_fd < 0 ? errno : 0),
      m_failure(std::make_unique<repeatedFailure>(log))
{
}

serviceNotifier::~serviceNotifier()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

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
    // A newline separates assignments in this protocol; what follows it would be read as another
    // variable.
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
    // The period is meant for the manager's main process only.
    bool ok = false;
    const QByteArray pid = qgetenv("WATCHDOG_PID");
    // Without WATCHDOG_PID the period is accepted; an unreadable or different number gives 0.
    if (!pid.isEmpty() && (pid.toLongLong(&ok) != qint64(::getpid()) || !ok))
        return 0;
    const qulonglong usec = qgetenv("WATCHDOG_USEC").toULongLong(&ok);
    if (!ok || usec == 0)
        return 0;
    // A period of microseconds would make the controller do little else but ping.
    const int floorMs = 500;
    // Half the period, from microseconds to milliseconds: 30000000 gives 15000, while 600000 gives
    // 300 and is raised to 500. The upper bound keeps the cast within int.
    return int(qBound<qulonglong>(floorMs, usec / 2000, qulonglong(INT_MAX)));
}

void serviceNotifier::send(const QByteArray &state)
{
    if (!m_enabled)
        return;
    sockaddr_un address;
    socklen_t length = 0;
    const char *failure = nullptr;
    // A full queue also ends up here as a failure: the message is dropped, not retried.
    if (!socketAddress(m_socketName, &address, &length))
        failure = "not a socket name";
    else if (m_fd < 0)
        failure = std::strerror(m_socketError);
    else if (::sendto(m_fd, state.constData(), size_t(state.size()), MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr *>(&address), length)
        < 0)
        failure = std::strerror(errno);
    if (failure)
        m_failure->failed(QStringLiteral("Service manager not told - %1 (NOTIFY_SOCKET %2)")
                              .arg(QString::fromLocal8Bit(failure), QString::fromLocal8Bit(m_socketName)),
            0);
    else
        m_failure->succeeded();
}
