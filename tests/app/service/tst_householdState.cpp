/*
 * Checks that what a household pressed (boosts, advances, the thermostat override and channel
 * modes) is saved to state.json and comes back after a restart. A restart is played by destroying
 * one household and building a second on the same path with a chosen clock, then calling
 * restore(). The tests compare the timers, the store and the captured debug log of the second one.
 * Other cases feed it ended, foreign, damaged or half-written state, which must leave the heating
 * and water off, and count how often a burst of presses reaches the disk.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/inotify.h>
#include <unistd.h>

#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"
#include "householdState.h"
#include "safeFile.h"
#include "timer.h"
#include "userCommands.h"

namespace
{

// One controller's worth of the objects the state concerns, on a given clock.
struct household {
    // The log is attached here so that it already listens when a test calls restore(). Modes are
    // enabled here too, before any restore(), because a saved mode is taken up only when they are
    // on.
    explicit household(const QString &path, const QDateTime &now, bool modes = false)
        : clockNow(now),
          water(&store, QStringLiteral("waterTimer"), QString(), nullptr, [this] { return clockNow; }),
          heat(&store, QStringLiteral("heatTimer"), QString(), nullptr, [this] { return clockNow; }),
          commands(&store, &water, &heat),
          state(&commands, path)
    {
        state.debug()->registerWithClient(&log);
        if (modes)
            commands.enableModes();
    }

    // Members are built in this order, whatever the initialiser list says: the timers read
    // clockNow and take the store, the commands take the timers, and the state takes the commands.
    // Moving one up would hand out an object that is not built yet.
    QDateTime clockNow;
    datastore store;
    timer water;
    timer heat;
    userCommands commands;
    householdState state;
    captureDebugClient log;
};

// The moment of the presses before each restart. The expected end times follow from it: one boost
// of an hour ends at 9:20, two end at 10:20.
const QDateTime morning(QDate(2026, 12, 18), QTime(8, 20));

} // namespace

class tst_householdState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void pressesSurviveARestart();
    void endedOrOtherDayDropped_data();
    void endedOrOtherDayDropped();
    void damagedFilesIgnored_data();
    void damagedFilesIgnored();
    void interruptedWriteKeepsTheOldState();
    void burstOfPressesIsCoalesced();
    void modesSurviveARestart_data();
    void modesSurviveARestart();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
};

// Runs before each test function and again for each data row, so every row starts in an empty
// directory with no state.json.
void tst_householdState::init()
{
    dir = std::make_unique<QTemporaryDir>();
    path = dir->filePath(QStringLiteral("state.json"));
}

void tst_householdState::cleanup()
{
    dir.reset();
}

void tst_householdState::pressesSurviveARestart()
{
    {
        // The block's end is the shutdown. No event loop runs inside it, so all four presses must
        // be in the file by the time the destructors are done.
        household before(path, morning);
        before.commands.boost(QStringLiteral("heating"));
        before.commands.boost(QStringLiteral("heating"));
        before.commands.advance(QStringLiteral("water"));
        before.commands.setOverride(true);
        QCOMPARE(before.heat.operationText(), QStringLiteral("Boost until 10:20am"));
    }
    household after(path, morning.addSecs(5 * 60));
    // Building the objects loads nothing; the saved state takes effect only with restore().
    QCOMPARE(after.heat.operationText(), QStringLiteral("Off"));
    after.state.restore();
    // The end time is kept, not the remaining length: five minutes after the presses it is still
    // 10:20, not 10:25.
    QCOMPARE(after.heat.operationText(), QStringLiteral("Boost until 10:20am"));
    QVERIFY(after.heat.isOn());
    // The empty hot-water programme: the advance runs it for a day.
    QVERIFY(after.water.operationText().startsWith(QStringLiteral("Advanced until ")));
    QVERIFY(after.water.isOn());
    QCOMPARE(after.store.query(QStringLiteral("heatStatOverride")), QVariant(true));
    QVERIFY(after.log.contains(QStringLiteral("Restored heating boost until 10:20am")));
    QVERIFY(after.log.contains(QStringLiteral("Restored the thermostat override")));
}

void tst_householdState::endedOrOtherDayDropped_data()
{
    QTest::addColumn<QDateTime>("restartAt");
    // The boost runs from 8:20 to 9:20 and this restart is at 9:21.
    QTest::newRow("after the boost ended") << morning.addSecs(61 * 60);
    // The time of day, 8:20, lies within the old boost, so only the date can rule it out.
    QTest::newRow("next day, same time") << morning.addDays(1);
    // At 7:20 the saved start is still an hour ahead, and a boost from the future is dropped as
    // well.
    QTest::newRow("clock set back before the press") << morning.addSecs(-3600);
}

void tst_householdState::endedOrOtherDayDropped()
{
    QFETCH(QDateTime, restartAt);
    {
        household before(path, morning);
        before.commands.boost(QStringLiteral("water"));
    }
    household after(path, restartAt);
    after.state.restore();
    QVERIFY(!after.water.isOn());
    QCOMPARE(after.water.operationText(), QStringLiteral("Off"));
    // Dropping an outdated press is normal, so nothing is logged.
    QCOMPARE(after.log.texts(), QStringList());
}

void tst_householdState::damagedFilesIgnored_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("logged");
    const QByteArray good = R"({"format":"hestavar-state","version":1,"override":true,)"
                            R"("heating":{"boost":{"start":1,"minutes":60}},"water":{}})";
    QTest::newRow("missing") << QByteArray("<none>") << "No saved household state (Cannot open";
    QTest::newRow("empty") << QByteArray() << "ignored: illegal value";
    // Forty bytes end just after the opening quote of "override", so the JSON breaks off inside a
    // key.
    QTest::newRow("truncated") << good.left(40) << "ignored: ";
    QTest::newRow("array") << QByteArray("[1,2]") << "ignored: not a household state file";
    QTest::newRow("other program's") << QByteArray(R"({"format":"x","version":1})")
                                     << "ignored: not a household state file";
    QTest::newRow("newer version") << QByteArray(R"({"format":"hestavar-state","version":7})")
                                   << "ignored: version 7 is not known";
    // The length is given because the data starts with a zero byte; without it the array would end
    // there and be empty.
    QTest::newRow("binary") << QByteArray("\0\xff\xfe{", 4) << "ignored: ";
    // 70 * 1024 is 71680 bytes, above the limit of 65536.
    QTest::newRow("too large") << QByteArray(70 * 1024, ' ') << "is larger than 65536 bytes";
    // Format and version are right, so the file is accepted and each unusable value is dropped by
    // itself. An empty expected text in this table means that nothing may be logged.
    QTest::newRow("wrong types") << QByteArray(R"({"format":"hestavar-state","version":1,"override":"yes",)"
                                               R"("heating":{"boost":{"start":"soon","minutes":"many"}},"water":7})")
                                 << "";
    // Numbers no integer can hold: dropped, never converted.
    QTest::newRow("start beyond any date") << QByteArray(R"({"format":"hestavar-state","version":1,)"
                                                         R"("heating":{"boost":{"start":1e300,"minutes":60}}})")
                                           << "";
    QTest::newRow("start before any date")
        << QByteArray(R"({"format":"hestavar-state","version":1,)"
                      R"("water":{"advance":{"start":-1e300,"minutes":60,"on":true}}})")
        << "";
    QTest::newRow("minutes beyond any length") << QByteArray(R"({"format":"hestavar-state","version":1,)"
                                                             R"("heating":{"boost":{"start":1,"minutes":1e300}}})")
                                               << "";
    QTest::newRow("version beyond any integer")
        << QByteArray(R"({"format":"hestavar-state","version":1e300})") << "ignored: version 1e+300 is not known";
    // A fraction must not be rounded down to the known version 1.
    QTest::newRow("version not whole") << QByteArray(R"({"format":"hestavar-state","version":1.5})")
                                       << "ignored: version 1.5 is not known";
}

void tst_householdState::damagedFilesIgnored()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, logged);
    if (content != "<none>")
        QVERIFY(safeFile::write(path, content));
    household after(path, morning);
    after.state.restore();
    QVERIFY(!after.heat.isOn());
    QVERIFY(!after.water.isOn());
    // toBool() makes a key that was never stored count as false, so the check holds whether or not
    // restore() writes it.
    QCOMPARE(after.store.query(QStringLiteral("heatStatOverride")).toBool(), false);
    const QString all = after.log.texts().join(QLatin1Char('\n'));
    if (logged.isEmpty())
        QCOMPARE(all, QString());
    else
        QVERIFY2(all.contains(logged), qPrintable(all));
}

void tst_householdState::interruptedWriteKeepsTheOldState()
{
    {
        household before(path, morning);
        before.commands.boost(QStringLiteral("heating"));
    }
    // A power cut while the next state was being written leaves its temporary
    // file beside the old one; the old one is what counts.
    QFile partial(dir->filePath(QStringLiteral(".state.json.Ab12Cd")));
    QVERIFY(partial.open(QIODevice::WriteOnly));
    partial.write(R"({"format":"hestavar-st)");
    partial.close();
    household after(path, morning.addSecs(60));
    after.state.restore();
    // One boost from 8:20 ends at 9:20. The hour is padded to two places, hence the double space.
    QCOMPARE(after.heat.operationText(), QStringLiteral("Boost until  9:20am"));
}

void tst_householdState::burstOfPressesIsCoalesced()
{
    // Every finished write renames a new file onto state.json.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    // The directory is watched, not the file, because each rename puts a new file in place of the
    // old one.
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(dir->path()).constData(), IN_MOVED_TO) >= 0);
    // Returns the renames onto state.json since the previous call, as reading the events also
    // removes them.
    const auto renames = [watch]() {
        int n = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t got = 0;
        // The descriptor is non-blocking, so read() gives -1 once the queue is empty and the loop
        // ends instead of hanging.
        while ((got = ::read(watch, buffer, sizeof buffer)) > 0) {
            for (char *at = buffer; at < buffer + got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                n += event->len > 0 && QByteArray(event->name) == "state.json";
                // Events vary in size: len counts the name with its padding, so the next event
                // starts after the fixed part plus len.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return n;
    };
    int written = 0;
    {
        // The 501 calls below alternate, so each one changes the override, and the last (i = 500)
        // sets it to true.
        household h(path, morning);
        // As a remote peer answering at once with a call each time would press.
        for (int i = 0; i <= 500; ++i)
            h.commands.setOverride(i % 2 == 0);
        QTest::qWait(200);
        written = renames();
        // The first press is saved without delay; the other 500 wait for the gap to pass.
        QVERIFY2(written == 1, qPrintable(QString::number(written)));
        // The last press is written when the gap has passed.
        QTRY_VERIFY_WITH_TIMEOUT((written += renames()) == 2, householdState::minimumSaveGapMs + 2000);
    }
    ::close(watch);
    // The first household is gone by now, so the value can only come from the file.
    household after(path, morning);
    after.state.restore();
    QCOMPARE(after.store.query(QStringLiteral("heatStatOverride")), QVariant(true));
}

void tst_householdState::modesSurviveARestart_data()
{
    QTest::addColumn<QString>("mode"); // set for the heating before the restart
    QTest::addColumn<QDateTime>("restartAt");
    QTest::addColumn<bool>("modesAfter"); // still switched on after the restart
    QTest::addColumn<QString>("modeAfter");
    QTest::addColumn<QString>("untilAfter");
    QTest::addColumn<QString>("logged");

    const QDateTime soon = morning.addSecs(5 * 60);
    QTest::newRow("off") << "off" << soon << true << "off"
                         << ""
                         << "Restored heating mode Off";
    QTest::newRow("on") << "on" << soon << true << "on"
                        << ""
                        << "Restored heating mode On";
    QTest::newRow("holiday not over") << "holiday" << morning.addDays(1) << true << "holiday"
                                      << "2026-12-20T18:00"
                                      << "Restored heating mode Holiday until 2026-12-20T18:00";
    // The restart is at 18:00 on the 20th, the very time the holiday ends, which already counts as
    // over.
    QTest::newRow("holiday over while the controller was off")
        << "holiday" << QDateTime(QDate(2026, 12, 20), QTime(18, 0)) << true << "auto"
        << ""
        << "The heating holiday ended while the controller was off; mode Auto";
    // With modes disabled the saved "off" is passed over silently, so the heating follows its
    // programme again.
    QTest::newRow("modes switched off since") << "off" << soon << false << "auto"
                                              << ""
                                              << "";
}

void tst_householdState::modesSurviveARestart()
{
    QFETCH(QString, mode);
    QFETCH(QDateTime, restartAt);
    QFETCH(bool, modesAfter);
    QFETCH(QString, modeAfter);
    QFETCH(QString, untilAfter);
    QFETCH(QString, logged);
    {
        household before(path, morning, true);
        const QDateTime end(QDate(2026, 12, 20), QTime(18, 0), Qt::UTC);
        channelMode::kind kind = channelMode::automatic;
        QVERIFY(channelMode::fromName(mode, &kind));
        // setMode() returns an empty string when it accepts the mode. Only a holiday carries an
        // end time; the other kinds are built from the kind alone.
        QCOMPARE(before.commands.setMode(QStringLiteral("heating"),
                     kind == channelMode::holiday ? channelMode::holidayUntil(end) : channelMode(kind)),
            QString());
        QCOMPARE(before.store.query(QStringLiteral("heatMode")).toString(), mode);
    }
    household after(path, restartAt, modesAfter);
    after.state.restore();
    QCOMPARE(after.heat.mode().name(), modeAfter);
    QCOMPARE(after.heat.mode().untilText(), untilAfter);
    // Only the heating was given a mode, so the water must stay on auto.
    QCOMPARE(after.water.mode().name(), QStringLiteral("auto"));
    // The whole log is compared, so an extra line, such as one for the untouched water, would fail
    // the test.
    QCOMPARE(after.log.texts(), logged.isEmpty() ? QStringList() : QStringList { logged });
    if (modesAfter) {
        QCOMPARE(after.store.query(QStringLiteral("heatMode")).toString(), modeAfter);
        QCOMPARE(after.store.query(QStringLiteral("heatHolidayUntil")).toString(), untilAfter);
    }
}

QTEST_GUILESS_MAIN(tst_householdState)
#include "tst_householdState.moc"
