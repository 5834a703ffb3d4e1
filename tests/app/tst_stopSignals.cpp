#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <csignal>

#include "stopSignals.h"

class tst_stopSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalBecomesStopRequest_data();
    void signalBecomesStopRequest();
    void handlerKeepsErrno();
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

QTEST_GUILESS_MAIN(tst_stopSignals)
#include "tst_stopSignals.moc"
