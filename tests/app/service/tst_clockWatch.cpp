#include <QTest>

#include "captureDebugClient.h"
#include "clockWatch.h"
#include "datastore.h"
#include "debugComponent.h"

class tst_clockWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jumps_data();
    void jumps();
    void synchronisationAlarm();
};

void tst_clockWatch::jumps_data()
{
    QTest::addColumn<qint64>("wallStepMs");
    QTest::addColumn<qint64>("monotonicStepMs");
    QTest::addColumn<QStringList>("expected");
    const qint64 minute = 60000;
    QTest::newRow("steady") << 10000ll << 10000ll << QStringList();
    QTest::newRow("drift of 4 min is no jump") << 4 * minute + 10000 << 10000ll << QStringList();
    QTest::newRow("NTP sets the clock 2 h ahead")
        << 120 * minute + 10000 << 10000ll << QStringList { "System clock jumped by 120.0 minutes" };
    QTest::newRow("back by 6 min") << -6 * minute + 10000 << 10000ll
                                   << QStringList { "System clock jumped by -6.0 minutes" };
    // A board stopped in a debugger or suspended: the monotonic clock stood still.
    QTest::newRow("machine was stopped") << 30 * minute << 10000ll
                                         << QStringList { "System clock jumped by 29.8 minutes" };
}

void tst_clockWatch::jumps()
{
    QFETCH(qint64, wallStepMs);
    QFETCH(qint64, monotonicStepMs);
    QFETCH(QStringList, expected);
    datastore store;
    captureDebugClient log;
    debugComponent system;
    system.registerWithClient(&log);
    qint64 wall = 1700000000000;
    qint64 monotonic = 5000;
    clockWatch watch(
        &store, &system, nullptr, [&wall] { return wall; }, [&monotonic] { return monotonic; }, [] { return true; });
    watch.check();
    log.clear();
    wall += wallStepMs;
    monotonic += monotonicStepMs;
    watch.check();
    QCOMPARE(log.texts(), expected);
}

void tst_clockWatch::synchronisationAlarm()
{
    datastore store;
    captureDebugClient log;
    debugComponent system;
    system.registerWithClient(&log);
    bool synced = false;
    qint64 t = 0;
    clockWatch watch(
        &store, &system, nullptr, [&t] { return t; }, [&t] { return t; }, [&synced] { return synced; });
    watch.check();
    watch.check();
    QCOMPARE(log.count(QStringLiteral("System clock is not synchronised")), 1);
    QCOMPARE(store.query(QStringLiteral("alarmClockUnsynchronised")), QVariant(true));
    QCOMPARE(store.query(QStringLiteral("alarmText")).toString(), QStringLiteral("Clock not synchronised"));
    synced = true;
    watch.check();
    QVERIFY(log.contains(QStringLiteral("System clock is synchronised")));
    QCOMPARE(store.query(QStringLiteral("alarmClockUnsynchronised")), QVariant(false));
    QCOMPARE(store.query(QStringLiteral("alarmText")).toString(), QString());
}

QTEST_GUILESS_MAIN(tst_clockWatch)
#include "tst_clockWatch.moc"
