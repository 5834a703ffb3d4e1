// A channel's mode on its timer: what the service does in Auto, On, Off and
// Holiday, what the householder may press in each, and where a holiday ends
// when the clock changes or the zone does.
#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>

#include "captureDebugClient.h"
#include "channelMode.h"
#include "debugComponent.h"
#include "programVersion.h"
#include "programmeFixture.h"
#include "timer.h"

namespace
{
using programmeFixture::at;

// Offset 0 is Monday 14 December 2026, so until(2, 14, 0) is Wednesday 16 December 14:00. UTC has
// no clock changes, so the date and time stay just as given.
QDateTime until(int dayOffset, int hour, int minute)
{
    return QDateTime(QDate(2026, 12, 14).addDays(dayOffset), QTime(hour, minute), Qt::UTC);
}

// Every day 06:30-08:00 and 17:00-21:00.
const char *const programme = "<heatingtimer>"
                              "<period><daymask>127</daymask><starthour>6</starthour><startminute>30</startminute>"
                              "<duration>90</duration></period>"
                              "<period><daymask>127</daymask><starthour>17</starthour><startminute>0</startminute>"
                              "<duration>240</duration></period>"
                              "</heatingtimer>";

// Builds the mode a row names. `end` counts for a holiday alone; the other modes ignore it, so
// their rows may pass a null QDateTime. A misspelt name aborts the run through qFatal() instead of
// testing Auto by accident.
channelMode modeOf(const QString &name, const QDateTime &end)
{
    channelMode::kind k = channelMode::automatic;
    if (!channelMode::fromName(name, &k))
        qFatal("no mode %s", qPrintable(name));
    return k == channelMode::holiday ? channelMode::holidayUntil(end) : channelMode(k);
}
} // namespace

// init() gives each data row a directory of its own, an empty capture and noon on Monday. A test
// that needs the timer calls makeTimer() and can then set the time by assigning `now`.
class tst_channelMode : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void names_data();
    void names();
    void serviceFollowsTheMode_data();
    void serviceFollowsTheMode();
    void pressesOnlyInAuto_data();
    void pressesOnlyInAuto();
    void refused_data();
    void refused();
    void holidayEndOnTheLocalClock_data();
    void holidayEndOnTheLocalClock();

private:
    timer *makeTimer();

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<timer> t;
    captureDebugClient capture;
    // The timer's clock returns this, zone included, so an assignment moves its time with no event
    // or signal to tell it.
    QDateTime now;
};

void tst_channelMode::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    capture.clear();
    now = at(0, 12, 0);
}

void tst_channelMode::cleanup()
{
    // The timer must go first: its debug component is registered with `capture` and its file lies
    // in `dir`, which the next init() replaces. Left to the destructor, `capture` would be
    // destroyed before it, as members go in reverse order of declaration.
    t.reset();
}

// Writes the programme to a file and returns a timer that has read it, or null if the file cannot
// be opened. `t` keeps ownership. Callers check the result with QVERIFY, which on failure returns
// without a value and so cannot be used in here.
timer *tst_channelMode::makeTimer()
{
    const QString path = dir->filePath(QStringLiteral("heatTimer.xml"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return nullptr;
    f.write(programme);
    f.close();
    t = std::make_unique<timer>(nullptr, QStringLiteral("heatTimer"), path, nullptr, [this]() { return now; });
    t->debug->registerWithClient(&capture);
    t->readCtrlFile();
    return t.get();
}

void tst_channelMode::names_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("written"); // as untilText() writes it back
    QTest::newRow("minutes") << "2027-01-04T18:00" << true << "2027-01-04T18:00";
    // Cut, not rounded: 59 seconds past still gives 18:00.
    QTest::newRow("seconds dropped") << "2027-01-04T18:00:59" << true << "2027-01-04T18:00";
    // Reading the text does not ask whether the time exists in a zone; where such an end falls is
    // settled later, on the timer's clock.
    QTest::newRow("a time a spring change skips") << "2027-03-28T01:30" << true << "2027-03-28T01:30";
    QTest::newRow("UTC is no local time") << "2027-01-04T18:00Z" << false << "";
    QTest::newRow("nor is an offset") << "2027-01-04T18:00+01:00" << false << "";
    QTest::newRow("no time") << "2027-01-04" << false << "";
    QTest::newRow("no such day") << "2027-02-30T18:00" << false << "";
    QTest::newRow("no such hour") << "2027-01-04T24:00" << false << "";
    QTest::newRow("empty") << "" << false << "";
}

void tst_channelMode::names()
{
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(QString, written);
    QDateTime end;
    QCOMPARE(channelMode::readUntil(text, &end), read);
    if (read)
        QCOMPARE(channelMode::holidayUntil(end).untilText(), written);
    for (const channelMode::kind k :
        { channelMode::automatic, channelMode::on, channelMode::off, channelMode::holiday }) {
        channelMode::kind back = channelMode::automatic;
        QVERIFY(channelMode::fromName(channelMode::nameOf(k), &back));
        QCOMPARE(back, k);
    }
    // Starting from `on` shows that a failed lookup leaves the output alone. Names are matched by
    // case: "auto" is a name, "Auto" is not.
    channelMode::kind unknown = channelMode::on;
    QVERIFY(!channelMode::fromName(QStringLiteral("Auto"), &unknown));
    QCOMPARE(unknown, channelMode::on);
}

void tst_channelMode::serviceFollowsTheMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QDateTime>("end"); // of a holiday
    QTest::addColumn<QDateTime>("asked");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("next");
    // Differs from `mode` only in the row where the holiday has ended; the test takes its expected
    // signals and log entries from that difference.
    QTest::addColumn<QString>("modeAfter");

    const QDateTime none;
    QTest::newRow("auto in a period") << "auto" << none << at(0, 18, 0) << true << "Standard timing until  9:00pm"
                                      << "On until 9:00pm"
                                      << "auto";
    QTest::newRow("auto between periods") << "auto" << none << at(0, 12, 0) << false << "Off"
                                          << "Off - on at 5:00pm"
                                          << "auto";
    QTest::newRow("on between periods") << "on" << none << at(0, 12, 0) << true << "On until set back to Auto"
                                        << "On"
                                        << "on";
    QTest::newRow("off in a period") << "off" << none << at(0, 18, 0) << false << "Off until set back to Auto"
                                     << "Off"
                                     << "off";
    // The holiday ends at 14:00 on Wednesday, between periods, so the next start is the 17:00
    // period, not the end itself.
    QTest::newRow("holiday in a period") << "holiday" << until(2, 14, 0) << at(0, 18, 0) << false
                                         << "Holiday until Wed 16 Dec 2:00pm"
                                         << "Off - on at 5:00pm Wed"
                                         << "holiday";
    // 18:00 on Wednesday falls inside the 17:00-21:00 period, so the service starts at the end of
    // the holiday, not at a period's start.
    QTest::newRow("holiday ending in a period")
        << "holiday" << until(2, 18, 0) << at(0, 18, 0) << false << "Holiday until Wed 16 Dec 6:00pm"
        << "Off - on at 6:00pm Wed"
        << "holiday";
    QTest::newRow("holiday past its end: the programme")
        << "holiday" << until(0, 17, 30) << at(0, 18, 0) << true << "Standard timing until  9:00pm"
        << "On until 9:00pm"
        << "auto";
    // The minute before the end still belongs to the holiday, and as 17:30 lies in a period the
    // service comes on right then.
    QTest::newRow("holiday on its last minute")
        << "holiday" << until(0, 17, 30) << at(0, 17, 29) << false << "Holiday until Mon 14 Dec 5:30pm"
        << "Off - on at 5:30pm"
        << "holiday";
}

// The mode is set at noon on Monday; the service is asked later.
void tst_channelMode::serviceFollowsTheMode()
{
    QFETCH(QString, mode);
    QFETCH(QDateTime, end);
    QFETCH(QDateTime, asked);
    QFETCH(bool, on);
    QFETCH(QString, text);
    QFETCH(QString, next);
    QFETCH(QString, modeAfter);
    QVERIFY(makeTimer());
    QSignalSpy changed(t.get(), &timer::modeChanged);
    QVERIFY(changed.isValid());
    QVERIFY(t->setMode(modeOf(mode, end)));
    QCOMPARE(changed.count(), mode == QLatin1String("auto") ? 0 : 1);
    now = asked;
    QCOMPARE(t->operationText(), text);
    QCOMPARE(t->nextSwitchText(), next);
    QCOMPARE(t->isOn(), on);
    QCOMPARE(t->mode().name(), modeAfter);
    const bool ended = mode != modeAfter;
    // A holiday that ends gives two signals, one for its setting and one for the return to Auto,
    // however many queries follow the end. The log entry likewise comes once.
    QCOMPARE(changed.count(), mode == QLatin1String("auto") ? 0 : (ended ? 2 : 1));
    QCOMPARE(capture.count(QStringLiteral("Holiday ended; mode Auto again")), ended ? 1 : 0);
    QCOMPARE(t->mode().untilText(), ended ? QString() : modeOf(mode, end).untilText());
}

void tst_channelMode::pressesOnlyInAuto_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("refusal"); // empty: Boost and Advance act
    QTest::newRow("auto") << "auto"
                          << "";
    QTest::newRow("on") << "on"
                        << "the mode is On; Boost and Advance work in Auto";
    QTest::newRow("off") << "off"
                         << "the mode is Off; Boost and Advance work in Auto";
    QTest::newRow("holiday") << "holiday"
                             << "the mode is Holiday; Boost and Advance work in Auto";
}

// A boost running when the mode leaves Auto ends with it, and no press starts
// another until the mode is Auto again.
void tst_channelMode::pressesOnlyInAuto()
{
    QFETCH(QString, mode);
    QFETCH(QString, refusal);
    QVERIFY(makeTimer());
    QVERIFY(t->boost());
    // The end matters in the holiday row alone. In the auto row the mode is set to what it already
    // is, and the boost must go on.
    QVERIFY(t->setMode(modeOf(mode, until(3, 12, 0))));
    const bool acts = refusal.isEmpty();
    QCOMPARE(t->heldState().contains(QStringLiteral("boost")), acts);
    if (!acts)
        QVERIFY(capture.texts().last().endsWith(QLatin1String("; Boost and Advance ended")));

    QString why;
    QCOMPARE(t->boost(&why), acts);
    QCOMPARE(why, refusal);
    // Cleared so that the check below cannot pass on the text boost() left.
    why.clear();
    QCOMPARE(t->advance(&why), acts);
    QCOMPARE(why, refusal);
    // With an empty refusal this looks for "Advance refused: " alone, so in Auto no refusal of it
    // at all may be logged.
    QCOMPARE(capture.contains(QStringLiteral("Advance refused: ") + refusal), !acts);
    QCOMPARE(t->heldState().isEmpty(), !acts);

    // A default channelMode is Auto. The return is logged when the mode really changes, so the
    // auto row expects no entry.
    QVERIFY(t->setMode(channelMode()));
    QCOMPARE(capture.contains(QStringLiteral("Mode Auto")), !acts);
    QVERIFY(t->boost());
}

Q_DECLARE_METATYPE(unsyncedMode)

void tst_channelMode::refused_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("clockSet");
    QTest::addColumn<QString>("refusal"); // empty: taken

    QTest::newRow("holiday ended already") << "holiday" << until(0, 11, 59) << true << "its end has passed";
    // The end must lie after the current time: at noon, 12:00 is refused and 12:01 taken.
    QTest::newRow("holiday ending now") << "holiday" << until(0, 12, 0) << true << "its end has passed";
    QTest::newRow("holiday a minute ahead") << "holiday" << until(0, 12, 1) << true << "";
    // 366 days to the minute is the furthest end allowed; the next row is one minute beyond it.
    QTest::newRow("holiday a year and a day ahead") << "holiday" << until(366, 12, 0) << true << "";
    QTest::newRow("holiday further ahead")
        << "holiday" << until(366, 12, 1) << true << "its end is more than 366 days ahead";
    QTest::newRow("holiday on a clock not set") << "holiday" << until(3, 12, 0) << false << "the clock is not set";
    QTest::newRow("on on a clock not set") << "on" << QDateTime() << false << "the clock is not set";
    QTest::newRow("off on a clock not set") << "off" << QDateTime() << false << "";
}

// A refused mode leaves the one before it in place.
void tst_channelMode::refused()
{
    QFETCH(QString, mode);
    QFETCH(QDateTime, end);
    QFETCH(bool, clockSet);
    QFETCH(QString, refusal);
    QVERIFY(makeTimer());
    const qint64 release = programVersion::releaseEpochMs();
    if (!clockSet) {
        // A clock behind the floor counts as not set, and a year before the release is well behind
        // it.
        now = QDateTime::fromMSecsSinceEpoch(release).addYears(-1);
        t->setClockFloor(release, unsyncedMode::off);
    }
    // Off is taken whether or not the clock is set, and it is not the mode a timer starts in, so a
    // refused change can be told from one that fell back to Auto.
    QVERIFY(t->setMode(channelMode(channelMode::off)));
    // Made after Off is set, so that change is not counted; the row that sets Off again expects no
    // signal.
    QSignalSpy changed(t.get(), &timer::modeChanged);
    QString why;
    QCOMPARE(t->setMode(modeOf(mode, end), &why), refusal.isEmpty());
    QCOMPARE(why, refusal);
    QCOMPARE(t->mode().name(), refusal.isEmpty() ? mode : QStringLiteral("off"));
    QCOMPARE(changed.count(), refusal.isEmpty() && mode != QLatin1String("off") ? 1 : 0);
    if (!refusal.isEmpty())
        QCOMPARE(capture.texts().last(), channelMode::titleOf(modeOf(mode, end).mode()) + " refused: " + refusal);
}

void tst_channelMode::holidayEndOnTheLocalClock_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("end"); // the local time picked
    QTest::addColumn<QString>("zoneLater"); // the zone by the end
    QTest::addColumn<QDateTime>("ends"); // in UTC

    QTest::newRow("an ordinary evening") << "Europe/London"
                                         << "2027-01-04T18:00"
                                         << "Europe/London" << QDateTime(QDate(2027, 1, 4), QTime(18, 0), Qt::UTC);
    // 28 March 2027: 01:00 GMT becomes 02:00 BST, so 01:30 never shows.
    QTest::newRow("a time the spring change skips: at the change")
        << "Europe/London"
        << "2027-03-28T01:30"
        << "Europe/London" << QDateTime(QDate(2027, 3, 28), QTime(1, 0), Qt::UTC);
    // 02:00 BST is 01:00 UTC, the same instant the skipped 01:30 above is moved to.
    QTest::newRow("just after the spring change")
        << "Europe/London"
        << "2027-03-28T02:00"
        << "Europe/London" << QDateTime(QDate(2027, 3, 28), QTime(1, 0), Qt::UTC);
    // 31 October 2027: 02:00 BST becomes 01:00 GMT, so 01:30 shows twice.
    QTest::newRow("a time the autumn change repeats: the first")
        << "Europe/London"
        << "2027-10-31T01:30"
        << "Europe/London" << QDateTime(QDate(2027, 10, 31), QTime(0, 30), Qt::UTC);
    // Berlin is an hour ahead of UTC in January, so 18:00 there comes at 17:00 UTC, an hour before
    // it would in London.
    QTest::newRow("moved a zone east: the same wall time")
        << "Europe/London"
        << "2027-01-04T18:00"
        << "Europe/Berlin" << QDateTime(QDate(2027, 1, 4), QTime(17, 0), Qt::UTC);
    // Sydney has summer time in January, 11 hours ahead of UTC: 18:00 there is 07:00 UTC.
    QTest::newRow("moved across the world") << "Europe/London"
                                            << "2027-01-04T18:00"
                                            << "Australia/Sydney" << QDateTime(QDate(2027, 1, 4), QTime(7, 0), Qt::UTC);
}

// The end is the wall time the householder picked, placed by the rules the
// programme's times follow, in whatever zone the clock is in by then.
void tst_channelMode::holidayEndOnTheLocalClock()
{
    QFETCH(QString, zone);
    QFETCH(QString, end);
    QFETCH(QString, zoneLater);
    QFETCH(QDateTime, ends);
    const QTimeZone first(zone.toLatin1());
    const QTimeZone later(zoneLater.toLatin1());
    QVERIFY(first.isValid() && later.isValid());
    QVERIFY(makeTimer());
    now = QDateTime(QDate(2027, 1, 1), QTime(12, 0), first);
    QDateTime picked;
    QVERIFY(channelMode::readUntil(end, &picked));
    QVERIFY(t->setMode(channelMode::holidayUntil(picked)));

    // One second before the end, seen in the later zone. For an 18:00 end that is 17:59:59, inside
    // a period, so a service that is off shows the holiday still holds.
    now = ends.addSecs(-1).toTimeZone(later);
    QCOMPARE(t->mode().mode(), channelMode::holiday);
    QVERIFY(!t->isOn());
    now = ends.toTimeZone(later);
    QCOMPARE(t->mode().mode(), channelMode::automatic);
}

QTEST_GUILESS_MAIN(tst_channelMode)
#include "tst_channelMode.moc"
