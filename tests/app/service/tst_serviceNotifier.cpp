/*
 * Runs serviceNotifier against datagram sockets that the test binds itself, so the messages meant
 * for a service manager can be read back byte for byte. Every case sets the environment through
 * scopedEnvironment before it constructs the notifier, because the variables must be in place by
 * then. After that it compares the watchdog interval, empties the socket with drain(), or counts
 * the lines a captureDebugClient gathered. The environment belongs to the whole process, so the
 * cases depend on running one after another.
 */
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "captureDebugClient.h"
#include "debugComponent.h"
#include "serviceNotifier.h"
#include "unixSocket.h"

namespace
{

// Every datagram waiting on `fd` (non-blocking).
QList<QByteArray> drain(int fd)
{
    QList<QByteArray> seen;
    char buffer[4096];
    ssize_t n = 0;
    // An empty queue makes recv return -1, which ends the loop; a datagram of zero length returns
    // 0 and is still listed. On a blocking socket the last call would wait for ever.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) >= 0)
        seen.append(QByteArray(buffer, int(n)));
    return seen;
}

// The environment a test sets, restored when it ends.
class scopedEnvironment
{
public:
    scopedEnvironment(std::initializer_list<std::pair<const char *, QByteArray>> values)
    {
        // A null value means the variable must be absent, while an empty but non-null one would be
        // set to an empty text.
        for (const auto &v : values) {
            names.append(v.first);
            if (v.second.isNull())
                qunsetenv(v.first);
            else
                qputenv(v.first, v.second);
        }
    }
    ~scopedEnvironment()
    {
        for (const char *name : names)
            qunsetenv(name);
    }

private:
    // Only the pointers are kept, so the names must outlive this object; the string literals
    // passed here do.
    QList<const char *> names;
};

} // namespace

class tst_serviceNotifier : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void watchdogInterval_data();
    void watchdogInterval();
    void messagesReachThePathSocket();
    void abstractSocketName();
    void unreachableManagerIsLoggedOnce();
    void managerThatNeverReadsCannotBlock();
};

void tst_serviceNotifier::watchdogInterval_data()
{
    // The expected interval is half the period, turned from microseconds into milliseconds:
    // 30000000 us is 30000 ms, which gives 15000. Zero means that no pings are wanted.
    QTest::addColumn<QByteArray>("usec");
    QTest::addColumn<QByteArray>("pid");
    QTest::addColumn<int>("intervalMs");
    // A period counts only if the pid variable is absent or names this very process, so the rows
    // need the pid of the running test.
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    QTest::newRow("none") << QByteArray() << QByteArray() << 0;
    QTest::newRow("30 s") << QByteArray("30000000") << QByteArray() << 15000;
    QTest::newRow("for this process") << QByteArray("1000000") << self << 500;
    QTest::newRow("for another process") << QByteArray("1000000") << QByteArray::number(qint64(::getpid()) + 1) << 0;
    QTest::newRow("pid not a number") << QByteArray("1000000") << QByteArray("x") << 0;
    QTest::newRow("zero") << QByteArray("0") << QByteArray() << 0;
    QTest::newRow("not a number") << QByteArray("30s") << QByteArray() << 0;
    // A tiny period would make a ping every millisecond: floored.
    QTest::newRow("1 us") << QByteArray("1") << QByteArray() << 500;
    // Half of 999999 us is just under 500 ms, so the floor of 500 applies.
    QTest::newRow("just under the floor") << QByteArray("999999") << QByteArray() << 500;
    // This is the largest unsigned 64-bit number; half of it in milliseconds is still far above
    // INT_MAX, so the result must be capped there and not wrap round.
    QTest::newRow("beyond an int of ms") << QByteArray("18446744073709551615") << QByteArray() << INT_MAX;
}

void tst_serviceNotifier::watchdogInterval()
{
    QFETCH(QByteArray, usec);
    QFETCH(QByteArray, pid);
    QFETCH(int, intervalMs);
    // An empty column becomes a null value, which unsets the variable. This object must come
    // before the notifier and live as long as it.
    const scopedEnvironment env { { "WATCHDOG_USEC", usec.isEmpty() ? QByteArray() : usec },
        { "WATCHDOG_PID", pid.isEmpty() ? QByteArray() : pid } };
    serviceNotifier notifier;
    QCOMPARE(notifier.watchdogIntervalMs(), intervalMs);
}

void tst_serviceNotifier::messagesReachThePathSocket()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("notify"));
    // Bound before the notifier sends anything, and non-blocking so that drain() comes to an end.
    unixSocket manager(path, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK);
    QVERIFY2(manager.isValid(), qPrintable(manager.error()));
    const scopedEnvironment env { { "NOTIFY_SOCKET", path.toLocal8Bit() } };
    captureDebugClient log;
    debugComponent component;
    component.configure(QStringLiteral("Service"), 1, -1);
    component.registerWithClient(&log);
    serviceNotifier notifier(&component);
    QVERIFY(notifier.enabled());

    notifier.ready();
    // Sent twice to show that an unchanged status goes out once. The line break must become a
    // space, because a newline separates assignments in the notification protocol.
    notifier.status(QStringLiteral("heating on,\nhot water off"));
    notifier.status(QStringLiteral("heating on,\nhot water off"));
    notifier.watchdog();
    notifier.stopping();
    // Five calls give four datagrams, in the order of the calls. They are already queued here, as
    // a local datagram send puts the message in the receiver's queue before it returns.
    QCOMPARE(drain(manager.fd()),
        QList<QByteArray>({ "READY=1", "STATUS=heating on, hot water off", "WATCHDOG=1", "STOPPING=1" }));
    QVERIFY(log.texts().isEmpty());
}

void tst_serviceNotifier::abstractSocketName()
{
    // Abstract names are shared by the whole network namespace; the pid keeps two test runs at the
    // same time apart.
    const QByteArray name = "hestavar-test-notify-" + QByteArray::number(qint64(::getpid()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The first byte of sun_path stays zero, which marks the name as abstract, so the text starts
    // at index 1.
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    // An abstract name is ended by the length alone. With the full size of the structure, the
    // trailing zeros would become part of the name and a sender using the short name would not
    // find it.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    QVERIFY(::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0);
    {
        // The leading @ stands for the zero byte of an abstract name.
        const scopedEnvironment env { { "NOTIFY_SOCKET", '@' + name } };
        serviceNotifier notifier;
        notifier.ready();
    }
    // Read and closed before the comparison, since a failing QCOMPARE returns at once and would
    // leave the descriptor open.
    const QList<QByteArray> seen = drain(fd);
    ::close(fd);
    QCOMPARE(seen, QList<QByteArray>({ "READY=1" }));
}

void tst_serviceNotifier::unreachableManagerIsLoggedOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Nothing is bound at this path, so all three sends below fail, yet only the first may be
    // logged.
    const QByteArray path = dir.filePath(QStringLiteral("gone")).toLocal8Bit();
    const scopedEnvironment env { { "NOTIFY_SOCKET", path } };
    captureDebugClient log;
    debugComponent component;
    component.configure(QStringLiteral("Service"), 1, -1);
    component.registerWithClient(&log);
    serviceNotifier notifier(&component);
    notifier.ready();
    notifier.watchdog();
    notifier.watchdog();
    QCOMPARE(log.texts().filter(QStringLiteral("Service manager not told - ")).size(), 1);
    QVERIFY(log.texts().first().contains(QString::fromLocal8Bit(path)));
}

void tst_serviceNotifier::managerThatNeverReadsCannotBlock()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("notify"));
    // Held by pointer so that the socket can be destroyed in the middle of the test.
    auto manager = std::make_unique<unixSocket>(path, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK);
    QVERIFY2(manager->isValid(), qPrintable(manager->error()));
    const scopedEnvironment env { { "NOTIFY_SOCKET", path.toLocal8Bit() } };
    captureDebugClient log;
    debugComponent component;
    component.configure(QStringLiteral("Service"), 1, -1);
    component.registerWithClient(&log);
    serviceNotifier notifier(&component);

    // Far more pings than the receiving queue holds. Sent on a thread, so that a
    // send that blocks shows as a failure here instead of hanging the test.
    std::atomic<bool> done { false };
    std::thread sender([&]() {
        for (int i = 0; i < 5000; ++i)
            notifier.watchdog();
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 10000)
        QThread::msleep(10);
    // Noted before the socket goes: closing it would let a stuck sender finish and set the flag
    // after all.
    const bool finished = done;
    // Unblocks a sender stuck in sendto.
    manager.reset();
    // No check that can return may stand between starting the thread and this join, because
    // destroying a joinable std::thread ends the program.
    sender.join();
    QVERIFY2(finished, "a notification blocked on a full service-manager socket");
    // Pings that found the queue full were dropped, and all of those failures together gave one
    // line.
    QCOMPARE(log.texts().filter(QStringLiteral("Service manager not told - ")).size(), 1);
}

QTEST_GUILESS_MAIN(tst_serviceNotifier)
#include "tst_serviceNotifier.moc"
