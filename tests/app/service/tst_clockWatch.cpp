/*
 * Checks how the clock watch compares wall time with monotonic time and with a release date, using
 * two plain variables as clocks. The watch reads them through callbacks at each check(), so a test
 * moves time by assigning to them between checks. One test looks for jumps between two checks, the
 * other for a wall clock that starts before the release and is later set right. Results are read
 * from the captured log, the store's alarm keys and the jumped signal.
 */
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include "captureDebugClient.h"
#include "clockWatch.h"
#include "datastore.h"
#include "debugComponent.h"

namespace
{
qint64 utc(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
}
} // namespace

// Lets QtTest keep this enum in a data column and fetch it again.
Q_DECLARE_METATYPE(unsyncedMode)

class tst_clockWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jumps_data();
    void jumps();
    void clockBeforeTheRelease_data();
    void clockBeforeTheRelease();
};

void tst_clockWatch::jumps_data()
{
    QTest::addColumn<qint64>("wallStepMs");
    QTest::addColumn<qint64>("monotonicStepMs");
    QTest::addColumn<QStringList>("expected");
    const qint64 minute = 60000;
    // The ll suffix is needed: the stream operator takes the type from its argument, and it must
    // match the qint64 column.
    QTest::newRow("steady") << 10000ll << 10000ll << QStringList();
    // A jump is the wall step less the monotonic step. Here that is 4 minutes, which is tolerated,
    // while the 6 minutes of a later row are reported.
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
    qint64 wall = utc(2027, 3, 1);
    qint64 monotonic = 5000;
    // The release lies two months before the wall time, so the notice about an unset clock cannot
    // mix with the jump messages.
    clockWatch watch(
        &store, &system, nullptr, [&wall] { return wall; }, [&monotonic] { return monotonic; }, utc(2027, 1, 1));
    QSignalSpy jumped(&watch, &clockWatch::jumped);
    QVERIFY(jumped.isValid());
    // The first check gives the watch its reference readings. Whatever it logs is cleared, so the
    // comparison below sees the second check alone.
    watch.check();
    log.clear();
    wall += wallStepMs;
    monotonic += monotonicStepMs;
    watch.check();
    QCOMPARE(log.texts(), expected);
    // The signal goes with the message: one for each reported jump, none otherwise.
    QCOMPARE(jumped.count(), expected.size());
}

void tst_clockWatch::clockBeforeTheRelease_data()
{
    QTest::addColumn<qint64>("startWall");
    QTest::addColumn<unsyncedMode>("mode");
    QTest::addColumn<QString>("notice"); // empty: the clock is trusted from the start

    const qint64 booted = utc(2020, 1, 1);
    QTest::newRow("right clock, never synchronised") << utc(2027, 1, 3) << unsyncedMode::frost << QString();
    // A clock exactly at the release counts as set; the last row, one minute earlier, does not.
    QTest::newRow("release day") << utc(2027, 1, 2) << unsyncedMode::on << QString();
    QTest::newRow("before the release: on")
        << booted << unsyncedMode::on << "Clock not set: programmes may run at wrong times";
    QTest::newRow("before the release: frost")
        << booted << unsyncedMode::frost << "Clock not set: programmes held off, frost protection only";
    QTest::newRow("before the release: off")
        << booted << unsyncedMode::off << "Clock not set: programmes, Boost and Advance held off";
    QTest::newRow("a minute before") << utc(2027, 1, 2) - 60000 << unsyncedMode::on
                                     << "Clock not set: programmes may run at wrong times";
}

// Only a clock that reads earlier than the release is distrusted; setting it
// (NTP or by hand) ends the notice.
void tst_clockWatch::clockBeforeTheRelease()
{
    QFETCH(qint64, startWall);
    QFETCH(unsyncedMode, mode);
    QFETCH(QString, notice);
    datastore store;
    captureDebugClient log;
    debugComponent system;
    system.registerWithClient(&log);
    qint64 wall = startWall;
    qint64 monotonic = 0;
    clockWatch watch(
        &store, &system, nullptr, [&wall] { return wall; }, [&monotonic] { return monotonic; }, utc(2027, 1, 2));
    watch.setUnsyncedMode(mode);
    watch.check();
    monotonic += 10000;
    wall += 10000;
    // Both clocks moved by the same ten seconds, so this is no jump. The second check shows that
    // the notice is logged once and not at each check.
    watch.check();
    if (notice.isEmpty()) {
        QCOMPARE(log.texts(), QStringList());
        // toBool() is false for a missing key as well as for a stored false, so either passes.
        QVERIFY(!store.query(QStringLiteral("alarmClockUnsynchronised")).toBool());
        return;
    }
    QCOMPARE(log.texts().filter(QStringLiteral("before this release was made")).size(), 1);
    QVERIFY(log.texts().first().endsWith(notice));
    QCOMPARE(store.query(QStringLiteral("alarmClockUnsynchronised")), QVariant(true));
    QCOMPARE(store.query(QStringLiteral("alarmText")).toString(), notice);

    log.clear();
    // The wall clock leaps to noon on 5 January while the monotonic clock moves ten seconds, as
    // when the time is set.
    wall = utc(2027, 1, 5) + 12 * 3600 * 1000;
    monotonic += 10000;
    watch.check();
    QVERIFY(log.contains(QStringLiteral("System clock set to 2027-01-05 12:00 UTC: the programmes follow it")));
    QCOMPARE(store.query(QStringLiteral("alarmClockUnsynchronised")), QVariant(false));
    QCOMPARE(store.query(QStringLiteral("alarmText")).toString(), QString());
}

QTEST_GUILESS_MAIN(tst_clockWatch)
#include "tst_clockWatch.moc"
