/*
 * Plays the service manager for a real controller process and checks the messages it sends at
 * startup, while running and at the end. init() binds the socket before the controller starts,
 * waitFor() drains it, and receiveFor() uses the same loop to collect for a fixed time. The list
 * of datagrams seen is passed along so that a failure can print them.
 */
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>

#include "systemProcess.h"
#include "unixSocket.h"

// The real controller under a stand-in service manager: a datagram socket named
// in NOTIFY_SOCKET receives what it announces.
class tst_serviceNotify : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void readyWatchdogAndStopping();

private:
    // Every datagram received within `ms`, in order.
    QList<QByteArray> receiveFor(int ms);
    bool waitFor(const QByteArray &state, QList<QByteArray> *seen, int ms);

    // init() creates dir and notify for each test and cleanup() deletes them; fd belongs to notify
    // and is invalid once that is gone.
    QTemporaryDir *dir = nullptr;
    unixSocket *notify = nullptr;
    int fd = -1;
    QString socketPath;
};

void tst_serviceNotify::init()
{
    dir = new QTemporaryDir();
    QVERIFY(dir->isValid());
    socketPath = dir->filePath(QStringLiteral("notify"));
    // Non-blocking lets waitFor() keep to its time limit, and close-on-exec keeps the controller
    // from inheriting this end.
    notify = new unixSocket(socketPath, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK);
    QVERIFY2(notify->isValid(), qPrintable(notify->error()));
    fd = notify->fd();
}

void tst_serviceNotify::cleanup()
{
    // The socket's path lies inside the folder, so the socket goes first.
    delete notify;
    notify = nullptr;
    fd = -1;
    delete dir;
    dir = nullptr;
}

bool tst_serviceNotify::waitFor(const QByteArray &state, QList<QByteArray> *seen, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            const QByteArray datagram(buffer, int(n));
            seen->append(datagram);
            // A datagram may hold several lines, and one of them must equal the state in full.
            if (datagram.split('\n').contains(state))
                return true;
            continue;
        }
        QTest::qWait(20);
    }
    return false;
}

QList<QByteArray> tst_serviceNotify::receiveFor(int ms)
{
    QList<QByteArray> seen;
    // No datagram is expected to carry this state, so the loop runs for the full time.
    waitFor(QByteArray("\x01never"), &seen, ms);
    return seen;
}

void tst_serviceNotify::readyWatchdogAndStopping()
{
    systemProcess controller(QStringLiteral(HESTAVAR_BIN));
    controller.setWorkingDirectory(dir->path());
    controller.setEnvironment(QStringLiteral("NOTIFY_SOCKET"), socketPath);
    // A watchdog of 1 s: a ping every half second.
    controller.setEnvironment(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1000000"));
    QVERIFY(controller.start({ QStringLiteral("-c"), dir->path() + QLatin1Char('/') }));

    QList<QByteArray> seen;
    QVERIFY2(waitFor("READY=1", &seen, 20000), seen.join(" | ").constData());
    QVERIFY(controller.waitForMessage(QStringLiteral("Starting system")));
    // At one ping every 500 ms, 2600 ms hold about five; asking for three leaves room for a slow
    // machine.
    seen.append(receiveFor(2600));
    int pings = 0;
    bool status = false;
    for (const QByteArray &d : qAsConst(seen)) {
        pings += d == "WATCHDOG=1";
        status = status || (d.startsWith("STATUS=") && d.contains("heating off, hot water off"));
    }
    QVERIFY2(pings >= 3, seen.join(" | ").constData());
    QVERIFY2(status, seen.join(" | ").constData());

    int exitCode = -1;
    QVERIFY(controller.terminate(10000, &exitCode));
    QCOMPARE(exitCode, 0);
    seen.clear();
    // Datagrams stay queued in the socket after their sender has exited, so this one can still be
    // read now.
    QVERIFY2(waitFor("STOPPING=1", &seen, 1000), seen.join(" | ").constData());
}

QTEST_GUILESS_MAIN(tst_serviceNotify)
#include "tst_serviceNotify.moc"
