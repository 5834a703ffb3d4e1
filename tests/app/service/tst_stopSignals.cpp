#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "stopSignals.h"

class tst_stopSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalBecomesStopRequest_data();
    void signalBecomesStopRequest();
    void handlerKeepsErrno();
    void signalDuringStartUpEndsAtOnce_data();
    void signalDuringStartUpEndsAtOnce();
    void signalCaughtEarlyWaitsForTheLoop();
    void lateSignalIgnoredAfterTheStop();
};

void tst_stopSignals::signalBecomesStopRequest_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void tst_stopSignals::signalBecomesStopRequest()
{
    QFETCH(int, signalNumber);
    stopSignals stop;
    QVERIFY(stop.followEventLoop());
    QVERIFY(stop.isWatching());
    QSignalSpy spy(&stop, &stopSignals::stopRequested);
    QVERIFY(spy.isValid());
    // The handler only writes to the pipe; the request arrives through the event loop.
    QCOMPARE(std::raise(signalNumber), 0);
    QCOMPARE(spy.count(), 0);
    QVERIFY(spy.wait(10000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), signalNumber);
}

// A signal can interrupt any code between a failing call and its errno check,
// so the handler must leave errno as it found it, also when its own write fails
// because nobody has read the pipe for a while.
void tst_stopSignals::handlerKeepsErrno()
{
    stopSignals stop;
    QVERIFY(stop.followEventLoop());
    QVERIFY(stop.isWatching());
    int requests = 0;
    connect(&stop, &stopSignals::stopRequested, this, [&requests](int) { ++requests; });
    const int beyondPipeCapacity = 70000;
    for (int i = 0; i < beyondPipeCapacity; ++i)
        std::raise(SIGTERM);
    errno = ENOENT;
    std::raise(SIGTERM);
    QCOMPARE(errno, ENOENT);
    QTRY_VERIFY_WITH_TIMEOUT(requests > 0, 10000);
}

void tst_stopSignals::signalDuringStartUpEndsAtOnce_data()
{
    signalBecomesStopRequest_data();
}

// Before the event loop runs nobody reads the pipe: a request written there
// would wait for ever behind a start-up that does not return.
void tst_stopSignals::signalDuringStartUpEndsAtOnce()
{
    QFETCH(int, signalNumber);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        stopSignals stop;
        std::raise(signalNumber);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("exit status %1").arg(WEXITSTATUS(status))));
    QCOMPARE(WTERMSIG(status), signalNumber);
}

void tst_stopSignals::signalCaughtEarlyWaitsForTheLoop()
{
    // Caught before any object exists, the request is kept until an event
    // loop reads it, rather than ending the program as it starts.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (!stopSignals::catchEarly())
            ::_exit(2);
        std::raise(SIGTERM);
        stopSignals stop;
        int requests = 0;
        QObject::connect(&stop, &stopSignals::stopRequested, [&requests](int signalNumber) {
            if (signalNumber == SIGTERM)
                ++requests;
        });
        const bool watching = stop.followEventLoop();
        const bool got = QTest::qWaitFor([&requests]() { return requests == 1; }, 5000);
        ::_exit(watching && got ? 0 : 3);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(!WIFSIGNALED(status), "the signal ended the program");
    QCOMPARE(WEXITSTATUS(status), 0);
}

// A second SIGTERM while a stopped program tears down must not turn its clean
// exit into an end by the signal.
void tst_stopSignals::lateSignalIgnoredAfterTheStop()
{
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        {
            stopSignals stop;
            if (!stop.followEventLoop())
                ::_exit(2);
            stop.ignoreLateSignals();
        }
        std::raise(SIGTERM);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(!WIFSIGNALED(status), "the late signal ended the program");
    QCOMPARE(WEXITSTATUS(status), 0);
}

QTEST_GUILESS_MAIN(tst_stopSignals)
#include "tst_stopSignals.moc"
