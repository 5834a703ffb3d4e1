/*
 * Drives the boiler counter recorder with a simulated clock and a private store, then checks what
 * it publishes, logs, saves and raises as an alarm. A test puts the burner and pump state into the
 * store, and the rig moves its clock in one-second steps with a tick at each, so an hour of burner
 * time passes without waiting. A restart is played by building another rig on the same path, which
 * shares nothing with the earlier rig but the saved file. The expected hours and energy follow
 * from the ticked time and the configured power.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "alarmRegistry.h"
#include "boilerCounterRecorder.h"
#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"
#include "safeFile.h"
#include "xmlElement.h"

namespace
{

const qint64 minuteMs = 60 * 1000;
// Local time, as QDateTime takes it by default. Starting at eight keeps the longest run here, a
// little over an hour, within one calendar day, so midnight does not split the figures for today.
const qint64 monday8 = QDateTime(QDate(2027, 1, 4), QTime(8, 0)).toMSecsSinceEpoch();

// The defaults matter to the tests: a limit of 0 starts keeps the short cycling alarm off, and a
// power of 0 leaves the energy keys unpublished.
boilerCounterRecorder::settings houseSettings(double kw = 24.0, int maxStarts = 0)
{
    boilerCounterRecorder::settings s;
    s.burnerKey = QStringLiteral("card1Power2Sense");
    s.pumpKey = QStringLiteral("card1Power1Demand");
    s.heatStat = QStringLiteral("thermostatPower1Sense");
    s.tankStat = QStringLiteral("thermostatPower2Sense");
    s.boilerKw = kw;
    s.maxStartsPerHour = maxStarts;
    return s;
}

// The store and a recorder on a clock the test moves.
struct rig {
    explicit rig(const QString &path, boilerCounterRecorder::settings s = houseSettings())
        : recorder(&store, std::move(s), path, nullptr, [this] { return now; })
    {
        recorder.debug()->registerWithClient(&log);
    }

    // Only the store changes here. The clock stands still and no tick is made until the next
    // run().
    void burner(bool on)
    {
        store.store(QStringLiteral("card1Power2Sense"), on);
        store.store(QStringLiteral("card1Power1Demand"), on);
    }
    // Ticks once a second from now to `seconds` later, both ends included.
    void run(int seconds)
    {
        const qint64 from = now;
        // Both ends count, so run(60) makes 61 ticks while the clock moves 60 seconds. The first
        // tick falls on the same instant as the last one of the run before, so a burner change
        // made in between is seen with no time lost or added.
        for (int i = 0; i <= seconds; ++i) {
            now = from + qint64(i) * 1000;
            recorder.tick();
        }
    }

    // Members are initialised in the order they are declared, so the clock and the store must stay
    // above the recorder, whose constructor gets the store's address and a callback that reads
    // this value.
    qint64 now = monday8;
    datastore store;
    boilerCounterRecorder recorder;
    captureDebugClient log;
};

} // namespace

class tst_boilerCounterRecorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingsFromTheLogicElement_data();
    void settingsFromTheLogicElement();
    void countsAndPublishesTheStoreKeys();
    void restartKeepsTheCounters();
    void aPowerCutDuringTheWriteLosesAtMostTenMinutes();
    void shortCyclingRaisesTheAlarm();
};

void tst_boilerCounterRecorder::settingsFromTheLogicElement_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("burner");
    QTest::addColumn<double>("kw");
    QTest::addColumn<int>("maxStarts");
    QTest::newRow("command only") << "<instrument><boilerout>card1Power2Demand</boilerout></instrument>"
                                  << "card1Power2Demand" << 0.0 << 0;
    // The sensed state is preferred to the command when both are configured; with the command
    // alone, as in the row above, that becomes the burner key.
    QTest::newRow("sense wins") << "<instrument><boilersense>card1Power2Sense</boilersense>"
                                   "<boilerout>card1Power2Demand</boilerout><boilerkw>24.5</boilerkw>"
                                   "<maxstartsperhour>6</maxstartsperhour></instrument>"
                                << "card1Power2Sense" << 24.5 << 6;
    // Text that is no number and values below zero both end as 0, the value that means no energy
    // figures or no alarm.
    QTest::newRow("nonsense power and limit") << "<instrument><boilerout>b</boilerout><boilerkw>lots</boilerkw>"
                                                 "<maxstartsperhour>-3</maxstartsperhour></instrument>"
                                              << "b" << 0.0 << 0;
    QTest::newRow("negative power") << "<instrument><boilerout>b</boilerout><BoilerKW>-2</BoilerKW></instrument>"
                                    << "b" << 0.0 << 0;
}

void tst_boilerCounterRecorder::settingsFromTheLogicElement()
{
    QFETCH(QString, xml);
    QFETCH(QString, burner);
    QFETCH(double, kw);
    QFETCH(int, maxStarts);
    const auto s = boilerCounterRecorder::settings::fromElement(xmlElement(xml));
    QCOMPARE(s.burnerKey, burner);
    QCOMPARE(s.boilerKw, kw);
    QCOMPARE(s.maxStartsPerHour, maxStarts);
}

// One burner run of 30 minutes at 24 kW must give 0.5 hours and 0.5 * 24 = 12 kWh. Only the
// heating thermostat is on, so the whole time belongs to heatingMs and none to hotWaterMs.
void tst_boilerCounterRecorder::countsAndPublishesTheStoreKeys()
{
    QTemporaryDir dir;
    rig r(dir.filePath(QStringLiteral("counters.bin")));
    r.store.store(QStringLiteral("thermostatPower1Sense"), true);
    r.store.store(QStringLiteral("heatTimerOn"), true);
    r.burner(true);
    r.run(30 * 60);
    r.burner(false);
    // This minute with the burner off must add nothing to the half hour.
    r.run(60);
    QCOMPARE(r.store.query(QStringLiteral("boilerHoursToday")).toDouble(), 0.5);
    QCOMPARE(r.store.query(QStringLiteral("boilerStartsToday")).toInt(), 1);
    QCOMPARE(r.store.query(QStringLiteral("boilerHoursTotal")).toDouble(), 0.5);
    QCOMPARE(r.store.query(QStringLiteral("boilerEnergyToday")).toDouble(), 12.0);
    QCOMPARE(r.store.query(QStringLiteral("boilerEnergyTotal")).toDouble(), 12.0);
    const boilerDay today = r.recorder.counters().day(QDate(2027, 1, 4));
    QCOMPARE(today.heatingMs, 30 * minuteMs);
    QCOMPARE(today.hotWaterMs, qint64(0));

    // Without an input power there is no energy figure at all.
    rig noPower(dir.filePath(QStringLiteral("other.bin")), houseSettings(0));
    noPower.burner(true);
    noPower.run(60);
    QCOMPARE(noPower.store.query(QStringLiteral("boilerStartsToday")).toInt(), 1);
    // An invalid QVariant shows that the key was not stored at all, which a comparison with 0
    // could not tell apart from a published zero.
    QVERIFY(!noPower.store.query(QStringLiteral("boilerEnergyToday")).isValid());
    QVERIFY(!noPower.store.query(QStringLiteral("boilerEnergyTotal")).isValid());
}

void tst_boilerCounterRecorder::restartKeepsTheCounters()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("counters.bin"));
    qint64 stoppedAt = 0;
    {
        rig first(path);
        first.burner(true);
        first.run(45 * 60);
        // Saved by hand at 45 minutes, because the last ten-minute save was at 40 and the restored
        // total has to be 0.75 hours.
        QVERIFY(first.recorder.save());
        stoppedAt = first.now;
    }
    rig second(path);
    second.now = stoppedAt + 5 * minuteMs;
    second.recorder.restore();
    QVERIFY(second.log.contains(QStringLiteral("Restored the boiler counters: 0.75 burner hours in all")));
    second.burner(true);
    second.run(15 * 60);
    // The five minutes off are no burner time, and the burner on after the restart is a new start.
    QCOMPARE(second.store.query(QStringLiteral("boilerHoursToday")).toDouble(), 1.0);
    QCOMPARE(second.store.query(QStringLiteral("boilerStartsToday")).toInt(), 2);
    // 0.75 restored hours and 15 more minutes make 1 hour, which is 24 kWh at 24 kW.
    QCOMPARE(second.store.query(QStringLiteral("boilerEnergyTotal")).toDouble(), 24.0);

    // A damaged file is said and ignored: counting starts afresh.
    QVERIFY(safeFile::write(path, QByteArray(boilerCounters::imageBytes, 'x')));
    // The file written above has the full length of a counter image, so it has to be refused for
    // its content and not for its size.
    rig third(path);
    third.recorder.restore();
    QVERIFY(third.log.contains(QStringLiteral("Saved boiler counters %1 ignored: not a counter file").arg(path)));
    QCOMPARE(third.recorder.counters().hoursTotal(), 0.0);
}

// The counters go to the file every ten minutes through a temporary file and a
// rename: a cut in the middle of a write leaves the file of the save before,
// and the restart finds at most ten minutes missing.
void tst_boilerCounterRecorder::aPowerCutDuringTheWriteLosesAtMostTenMinutes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("counters.bin"));
    double before = 0;
    {
        rig r(path);
        r.burner(true);
        // One second short of the third save, so the file still holds the save made at 20 minutes.
        r.run(29 * 60 + 59);
        // The write at 30 minutes is cut short: what it leaves is its temporary file, half written.
        QFile torn(dir.filePath(QStringLiteral(".counters.bin.Ab12Cd")));
        QVERIFY(torn.open(QIODevice::WriteOnly));
        torn.write(r.recorder.counters().serialise().left(boilerCounters::imageBytes / 2));
        before = r.recorder.counters().hoursTotal();
    }
    rig after(path);
    after.recorder.restore();
    // The burner ran 29 min 59 s and 20 min were saved, so 599 seconds are lost, just under the
    // ten minutes allowed. A loss above zero also shows that destroying the first rig did not
    // save.
    const double lostHours = before - after.recorder.counters().hoursTotal();
    QVERIFY2(lostHours > 0 && lostHours <= 10.0 / 60.0, qPrintable(QString::number(lostHours)));
    QCOMPARE(after.recorder.counters().hoursTotal(), 20.0 / 60.0);
    // On Unix a name with a leading dot is hidden and not listed without QDir::Hidden, so this
    // counts the counter file itself and not the torn one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("counters.bin")).size(), 1);
}

void tst_boilerCounterRecorder::shortCyclingRaisesTheAlarm()
{
    QTemporaryDir dir;
    rig r(dir.filePath(QStringLiteral("counters.bin")), houseSettings(24.0, 3));
    // Each round takes ten minutes, which puts the starts at 0, 10 and 20 minutes. Three starts
    // equal the limit, and the alarm needs more than the limit.
    for (int i = 0; i < 3; ++i) {
        r.burner(true);
        r.run(2 * 60);
        r.burner(false);
        r.run(8 * 60);
    }
    QVERIFY(!r.store.alarms().isActive(QStringLiteral("ShortCycling")));
    // The fourth start, at 30 minutes, is the one that goes over.
    r.burner(true);
    r.run(60);
    QVERIFY(r.store.alarms().isActive(QStringLiteral("ShortCycling")));
    QVERIFY(r.store.query(QStringLiteral("alarmShortCycling")).toBool());
    QCOMPARE(r.store.alarms().activeTexts(),
        QStringList { QStringLiteral("Boiler short cycling: 4 starts in the last hour (at most 3 expected)") });
    // An hour after the first of them the count is back at the limit.
    r.run(30 * 60);
    // The clock is now 61 minutes past the first start. The burner stayed on, so no start was
    // added, and those at 10, 20 and 30 minutes remain.
    QVERIFY(!r.store.alarms().isActive(QStringLiteral("ShortCycling")));

    // Off by default, however often the boiler starts.
    rig quiet(dir.filePath(QStringLiteral("quiet.bin")));
    for (int i = 0; i < 10; ++i) {
        quiet.burner(true);
        quiet.run(60);
        quiet.burner(false);
        quiet.run(60);
    }
    QVERIFY(!quiet.store.alarms().isActive(QStringLiteral("ShortCycling")));
}

QTEST_MAIN(tst_boilerCounterRecorder)
#include "tst_boilerCounterRecorder.moc"
