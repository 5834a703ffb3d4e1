/*
 * Puts an instrument on a thread of its own, blocks that thread on purpose and watches whether
 * threadHeartbeat goes on calling its ping function. One case blocks for longer than the limit and
 * expects the pings to stop and later resume; the other stays within a longer limit and expects no
 * interruption. The log lines mark the moments at which the heartbeat changes its mind.
 */
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"
#include "instrument.h"
#include "threadHeartbeat.h"

namespace
{

// An instrument that, when told, blocks its own thread (bounded, so the test
// always ends): what a unit stuck in a driver call looks like.
class hangingInstrument : public instrument
{
    Q_OBJECT
public:
    explicit hangingInstrument(datastore *store) : instrument(store, nullptr) { }

    // Atomic because the test's thread sets it while the worker's thread reads it.
    std::atomic<bool> release { false };

public Q_SLOTS:
    void hang()
    {
        // At most 200 waits of 25 ms, so 5 s. Meanwhile the thread's event loop handles nothing,
        // and the unit cannot answer.
        for (int i = 0; i < 200 && !release.load(); ++i)
            QThread::msleep(25);
    }
};

} // namespace

class tst_threadHeartbeat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stuckWorkerStopsThePings();
    void limitIsThreePeriodsWhenLonger();
};

void tst_threadHeartbeat::stuckWorkerStopsThePings()
{
    datastore store;
    captureDebugClient log;
    debugComponent system;
    system.configure(QStringLiteral("Heating Control System"), 0, -1);
    system.registerWithClient(&log);

    hangingInstrument unit(&store);
    QThread thread;
    unit.moveToThread(&thread);
    thread.start();

    int pings = 0;
    threadHeartbeat heartbeat(&system, [&pings]() { ++pings; }, 400);
    // With a period of 0, three periods are nothing and the 400 ms given above is the limit.
    heartbeat.watch(&unit, QStringLiteral("Instrument hanging"), 0);
    heartbeat.start(50);

    QTRY_VERIFY(pings >= 4);
    // Queued so that it runs on the worker's thread; a direct call would block the test itself.
    QMetaObject::invokeMethod(&unit, &hangingInstrument::hang, Qt::QueuedConnection);
    QVERIFY(log.waitFor(QStringLiteral("Instrument hanging has not answered for more than 0.4 s: the watchdog is "
                                       "no longer told we are alive"),
        3000));
    // Counted only once the log has reported the hang, as pings until then are allowed. The 300 ms
    // that follow would hold about six more at 50 ms each.
    const int atStuck = pings;
    QTest::qWait(300);
    QCOMPARE(pings, atStuck);

    unit.release = true;
    QVERIFY(log.waitFor(QStringLiteral("Instrument hanging answers again"), 3000));
    QTRY_VERIFY(pings > atStuck);

    thread.quit();
    // The thread must have ended before its QThread object is destroyed, or Qt aborts the program.
    QVERIFY(thread.wait(5000));
    unit.moveToThread(QThread::currentThread());
}

void tst_threadHeartbeat::limitIsThreePeriodsWhenLonger()
{
    datastore store;
    captureDebugClient log;
    debugComponent system;
    system.registerWithClient(&log);
    hangingInstrument unit(&store);
    QThread thread;
    unit.moveToThread(&thread);
    thread.start();

    int pings = 0;
    threadHeartbeat heartbeat(&system, [&pings]() { ++pings; }, 100);
    // Three periods of 400 ms outlast the 100 ms floor: a 700 ms hang is tolerated.
    heartbeat.watch(&unit, QStringLiteral("Instrument slow"), 400);
    heartbeat.start(50);
    QTRY_VERIFY(pings >= 2);
    QMetaObject::invokeMethod(&unit, [&unit]() { QThread::msleep(700); }, Qt::QueuedConnection);
    const int before = pings;
    QTest::qWait(900);
    // In 900 ms there is room for about 18 pings at 50 ms; asking for five leaves slack for a slow
    // machine.
    QVERIFY2(pings >= before + 5, qPrintable(QString::number(pings - before)));
    // An empty log is the sharper check: passing the limit even briefly would have left a line.
    QCOMPARE(log.texts(), QStringList());

    thread.quit();
    QVERIFY(thread.wait(5000));
    unit.moveToThread(QThread::currentThread());
}

QTEST_GUILESS_MAIN(tst_threadHeartbeat)
#include "tst_threadHeartbeat.moc"
