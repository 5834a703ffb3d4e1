/*
 * Drives the heating timer through its control file and its two buttons, boost and advance, on a
 * clock the tests set themselves. A test writes a file in a temporary folder, loads it, moves
 * `now` and asks for the state and its text; log lines are collected by a capture client. Boost
 * outranks advance, which outranks the programme, and both run out by themselves. Later tests save
 * programmes back, watch the file for changes, and start on a clock that is earlier than the
 * release date.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>

#include "captureDebugClient.h"
#include "safeFile.h"
#include "debugComponent.h"
#include "programVersion.h"
#include "programmeFixture.h"
#include "timer.h"

namespace
{
using programmeFixture::at;
using programmeFixture::period;

// Every day 06:30-08:00 and 17:00-21:00.
const QString twoPeriods = QStringLiteral("<heatingtimer>") + period(127, 6, 30, 90, QStringLiteral("Morning"))
    + period(127, 17, 0, 240, QStringLiteral("Evening")) + QStringLiteral("</heatingtimer>");
} // namespace

// One object serves all the tests, so init() and cleanup() have to renew what a test changes: the
// folder, the log, the clock and the timer.
class tst_timer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void loadFailures_data();
    void loadFailures();
    void publishesEverySecond();
    void programme_data();
    void programme();
    void impossiblePeriodIsLogged();
    void boostPresses();
    void boostAtNight();
    void advance_data();
    void advance();
    void advanceCancelAndRenew();
    void boostBeatsAdvance();
    void periodsAreBounded();
    void nextSwitch_data();
    void nextSwitch();
    void writeBack();
    void writeBackRefused_data();
    void writeBackRefused();
    void watchedFile();
    void clockBeforeTheRelease_data();
    void clockBeforeTheRelease();

private:
    // A timer reading `content` from a fresh control file, on the test clock.
    timer *makeTimer(const QString &content);
    // Makes the timer without loading anything, so a test can pass an empty or missing path and
    // decide when to read or start.
    timer *makeTimerForFile(const QString &path);

    // Replaced in init(), which also deletes the folder of the test before.
    std::unique_ptr<QTemporaryDir> dir;
    // Declared before `capture` and therefore destroyed after it, so cleanup() must drop the timer
    // while the client it is registered with still exists.
    std::unique_ptr<timer> t;
    captureDebugClient capture;
    // The timer asks for this on use, so setting it moves time at once, forwards or back, with no
    // waiting.
    QDateTime now;
};

// Day 0 is Monday. Noon lies in the gap of twoPeriods, so a test that does not set the clock
// starts with that programme off.
void tst_timer::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    capture.clear();
    now = at(0, 12, 0);
}

void tst_timer::cleanup()
{
    t.reset();
}

timer *tst_timer::makeTimerForFile(const QString &path)
{
    // The lambda reads the member through `this`, so it sees later changes to `now`; a copy of the
    // value would freeze the clock.
    t = std::make_unique<timer>(nullptr, QStringLiteral("heatTimer"), path, nullptr, [this]() { return now; });
    // Registered before any load, so that messages from reading the file are captured too.
    t->debug->registerWithClient(&capture);
    return t.get();
}

// Writes the file, makes the timer and loads it. Null means the file could not be written, which
// is why callers wrap the call in QVERIFY.
timer *tst_timer::makeTimer(const QString &content)
{
    const QString path = dir->filePath(QStringLiteral("heatTimer.xml"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return nullptr;
    f.write(content.toUtf8());
    // Closing flushes the text to disk; the timer opens the file by itself next.
    f.close();
    makeTimerForFile(path);
    t->readCtrlFile();
    return t.get();
}

void tst_timer::loadFailures_data()
{
    QTest::addColumn<QString>("file"); // "" for no name, "missing" for a name with no file, "fifo" for a pipe
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("message"); // <path> stands for the file's path

    QTest::newRow("no name") << ""
                             << ""
                             << "No control file provided.";
    QTest::newRow("missing") << "missing"
                             << ""
                             << "Could not open file.";
    // The text has 14 + 8 = 22 characters, so the error is reported at its very end.
    QTest::newRow("malformed") << "file"
                               << "<heatingtimer><period>"
                               << "Parse error at line 1, column 22: Premature end of document.";
    QTest::newRow("empty") << "file"
                           << ""
                           << "Parse error at line 1, column 0: Premature end of document.";
    // Refused before the parser sees them: a pipe would block the read for
    // ever, and deep nesting overflows the parser's stack.
    QTest::newRow("pipe") << "fifo"
                          << ""
                          << "Could not read file: <path> is not a regular file";
    QTest::newRow("nested deeper than 64")
        << "file"
        << "<heatingtimer>" + QString("<x>").repeated(120000) + QString("</x>").repeated(120000) + "</heatingtimer>"
        << "Could not read file: <path> nests elements deeper than 64 at line 1";
    // 1024 * 1024 characters inside the comment are already the limit of 1048576 bytes; the tags
    // around them push the file over it.
    QTest::newRow("larger than 1 MiB") << "file"
                                       << "<heatingtimer><!--" + QString(1024 * 1024, 'x') + "--></heatingtimer>"
                                       << "Could not read file: <path> is larger than 1048576 bytes";
    // The period inside covers the whole day, so if this root were accepted the timer would be on
    // at all the times tested.
    QTest::newRow("wrong root") << "file"
                                << "<telemetrydevice>" + period(127, 0, 0, 1440) + "</telemetrydevice>"
                                << "This is not a heating timer control file.";
}

void tst_timer::loadFailures()
{
    QFETCH(QString, file);
    QFETCH(QString, content);
    QFETCH(QString, message);

    QString path;
    if (file == QLatin1String("missing"))
        path = dir->filePath(QStringLiteral("none.xml"));
    if (file == QLatin1String("file")) {
        path = dir->filePath(QStringLiteral("heatTimer.xml"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file object ends with this block and is closed by that, before the timer reads the
        // file.
        f.write(content.toUtf8());
    }
    if (file == QLatin1String("fifo")) {
        path = dir->filePath(QStringLiteral("heatTimer.xml"));
        // A pipe with nobody writing to it: opening it for reading in the usual way would wait for
        // a writer.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    makeTimerForFile(path);
    t->readCtrlFile();

    const QStringList texts = capture.texts();
    QCOMPARE(texts.value(0), "Loading control file " + path + "...");
    // One line for the attempt and one for the reason: a failed load must neither stay silent nor
    // log twice.
    QCOMPARE(texts.size(), 2);
    // Compared by its beginning, as the parser may add to its message. The placeholder is replaced
    // here because the folder's name differs from run to run.
    QVERIFY2(texts.at(1).startsWith(QString(message).replace(QLatin1String("<path>"), path)), qPrintable(texts.at(1)));
    // With no programme loaded the service has to be off at each half hour of the day.
    for (int m = 0; m < 1440; m += 30) {
        now = at(0, m / 60, m % 60);
        QVERIFY(!t->isOn());
        QCOMPARE(t->operationText(), QStringLiteral("Off"));
    }
    // Boost does not depend on a programme, so it still works after a failed load.
    t->boost();
    QVERIFY(t->isOn());
}

void tst_timer::publishesEverySecond()
{
    // No control file is needed: an empty programme gives a steady "off" to publish.
    makeTimerForFile(QString());
    QSignalSpy spy(t.get(), &instrument::resultAvailable);
    QVERIFY(spy.isValid());
    t->start();
    QVERIFY(capture.contains(QStringLiteral("Timer started with following periods defined:")));
    // Two results show that publishing repeats. The macro runs the event loop while it waits, and
    // its long limit is there for slow machines; it ends as soon as the condition holds.
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 2, 10000);
    for (const QList<QVariant> &args : qAsConst(spy)) {
        // The result's name is the timer's name with "On" added.
        QCOMPARE(args.at(0).toString(), QStringLiteral("heatTimerOn"));
        QCOMPARE(args.at(1).type(), QVariant::Bool);
        QCOMPARE(args.at(1).toBool(), false);
    }
    t->boost();
    // Cleared after the press, so that what arrives next was published with the boost in force.
    spy.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 10000);
    QCOMPARE(spy.last().at(1).toBool(), true);
}

void tst_timer::programme_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("text");

    QTest::newRow("06:30 start") << twoPeriods << at(0, 6, 30) << true << "Standard timing until  8:00am";
    QTest::newRow("07:59") << twoPeriods << at(0, 7, 59) << true << "Standard timing until  8:00am";
    QTest::newRow("08:00 off") << twoPeriods << at(0, 8, 0) << false << "Off";
    QTest::newRow("evening") << twoPeriods << at(3, 20, 0) << true << "Standard timing until  9:00pm";
    // The periods run 6:00 to 7:00 and 6:30 to 8:30. At 6:45 both are on, and the text gives the
    // end of the first in the file, although the service stays on until 8:30.
    const QString overlap = "<heatingtimer>" + period(127, 6, 0, 60) + period(127, 6, 30, 120) + "</heatingtimer>";
    QTest::newRow("overlap: first in file decides")
        << overlap << at(0, 6, 45) << true << "Standard timing until  7:00am";
    QTest::newRow("overlap: second after first ends")
        << overlap << at(0, 7, 30) << true << "Standard timing until  8:30am";
    // The start minute is missing and counts as 0, and <note> is passed over. 23:00 + 120 minutes
    // ends at 1:00 on Tuesday.
    const QString mixed = QStringLiteral("<HeatingTimer><PERIOD><DayMask>1</DayMask><StartHour>23</StartHour>"
                                         "<Duration>120</Duration></PERIOD><note>x</note></HeatingTimer>");
    QTest::newRow("mixed case, Monday 23:59") << mixed << at(0, 23, 59) << true << "Standard timing until  1:00am";
    QTest::newRow("mixed case, runs on into Tuesday")
        << mixed << at(1, 0, 0) << true << "Standard timing until  1:00am";
    QTest::newRow("mixed case, Tuesday 01:00") << mixed << at(1, 1, 0) << false << "Off";
    QTest::newRow("mixed case, Tuesday 23:00") << mixed << at(1, 23, 0) << false << "Off";
}

void tst_timer::programme()
{
    QFETCH(QString, content);
    QFETCH(QDateTime, when);
    QFETCH(bool, on);
    QFETCH(QString, text);
    QVERIFY(makeTimer(content));
    // Set after loading: the state is worked out from the clock at each question, not at the time
    // of the load.
    now = when;
    QCOMPARE(t->isOn(), on);
    QCOMPARE(t->operationText(), text);
}

void tst_timer::impossiblePeriodIsLogged()
{
    QVERIFY(makeTimer(
        "<heatingtimer>" + period(127, 6, 99, 60, QStringLiteral("Odd")) + period(127, 7, 0, 60) + "</heatingtimer>"));
    // The log shows the values as they were written, though the duration kept in the period is 0.
    QVERIFY(capture.contains(
        QStringLiteral("Period \"Odd\" has impossible values (From 6:99 for 60 minutes); it is never on.")));
    // Read as written, 6:99 would mean 7:39 to 8:39.
    now = at(0, 8, 15);
    QVERIFY(!t->isOn());
    now = at(0, 7, 30); // the good period still works
    QVERIFY(t->isOn());
}

void tst_timer::boostPresses()
{
    QVERIFY(makeTimer(twoPeriods));
    // Each press restarts the boost at the present minute, one hour longer.
    const struct {
        // The ends follow from the press, not from the boost before: 10:00 + 60, 10:10 + 120 and
        // 10:20 + 180 minutes give 11:00, 12:10 and 13:20.
        int minute;
        const char *text;
    } presses[] = { { 0, "Boost until 11:00am" }, { 10, "Boost until 12:10pm" }, { 20, "Boost until  1:20pm" } };
    for (const auto &p : presses) {
        now = at(0, 10, p.minute);
        t->boost();
        QVERIFY(t->isOn());
        QCOMPARE(t->operationText(), QString::fromLatin1(p.text));
    }
    // The last minute of the third boost, so the press below finds it still running and counts as
    // the fourth.
    now = at(0, 13, 19);
    QVERIFY(t->isOn());
    t->boost(); // the fourth press cancels
    QVERIFY(!t->isOn());
    QCOMPARE(t->operationText(), QStringLiteral("Off"));
    // After a cancel the count starts again, and this press gives one hour: 13:19 to 14:19.
    t->boost();
    QCOMPARE(t->operationText(), QStringLiteral("Boost until  2:19pm"));
    // The end minute itself is off, as with a period.
    now = at(0, 14, 19);
    QVERIFY(!t->isOn());
}

void tst_timer::boostAtNight()
{
    QVERIFY(makeTimer(twoPeriods));
    now = at(0, 23, 30);
    t->boost();
    // Its full hour, past midnight.
    QCOMPARE(t->operationText(), QStringLiteral("Boost until 12:30am"));
    now = at(1, 0, 29);
    QVERIFY(t->isOn());
    now = at(1, 0, 30);
    QVERIFY(!t->isOn());
    // The earlier boost ended at 0:30. If its count had survived, this press would give two hours
    // and not 1:35.
    now = at(1, 0, 35);
    t->boost(); // a fresh boost, not a second press
    QCOMPARE(t->operationText(), QStringLiteral("Boost until  1:35am"));
    now = at(1, 1, 34);
    QVERIFY(t->isOn());
    now = at(1, 1, 35);
    QVERIFY(!t->isOn());
}

void tst_timer::advance_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QDateTime>("press");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("lastMinute");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("after");

    // The advance holds `on` from the press through `lastMinute`; one minute
    // later it has ended and the programme rules again.
    QTest::newRow("off before morning: on through morning")
        << twoPeriods << at(0, 5, 0) << "Advanced until  8:00am" << at(0, 7, 59) << true << false;
    QTest::newRow("off midday: on through evening")
        << twoPeriods << at(0, 10, 0) << "Advanced until  9:00pm" << at(0, 20, 59) << true << false;
    // Pressed while on, it turns the service off until the next period starts, and at 17:00 the
    // programme switches it on again.
    QTest::newRow("on in morning: off until evening")
        << twoPeriods << at(0, 7, 0) << "Advanced until  5:00pm" << at(0, 16, 59) << false << true;
    // The next start is on Tuesday, so the advance has to live past midnight.
    QTest::newRow("on in evening: off until the morning")
        << twoPeriods << at(0, 18, 0) << "Advanced until  6:30am" << at(1, 6, 29) << false << true;
    QTest::newRow("off late: on through the morning")
        << twoPeriods << at(0, 22, 0) << "Advanced until  8:00am" << at(1, 7, 59) << true << false;
    // There is no switch to wait for, so the advance ends 24 hours after the press, at 0:00 the
    // next day.
    QTest::newRow("no programme: a day at most")
        << "<heatingtimer/>" << at(0, 0, 0) << "Advanced until 12:00am" << at(0, 23, 59) << true << false;
    const QString abutting
        = "<heatingtimer>" + period(127, 6, 0, 60) + period(127, 7, 0, 60) + period(127, 12, 0, 30) + "</heatingtimer>";
    // 6:00 to 7:00 and 7:00 to 8:00 join up. Ending the advance at 7:00 would turn the service on
    // again at once, so it holds until 12:00.
    QTest::newRow("abutting periods are one switching span")
        << abutting << at(0, 6, 15) << "Advanced until 12:00pm" << at(0, 11, 59) << false << true;
    const QString monday = "<heatingtimer>" + period(1, 9, 0, 60) + "</heatingtimer>";
    // Pressed on Tuesday at 8:00, with the next start on Monday at 9:00. Without the limit of a
    // day the service would run for nearly a week.
    QTest::newRow("next switch a week away: a day at most")
        << monday << at(1, 8, 0) << "Advanced until  8:00am" << at(2, 7, 59) << true << false;
}

void tst_timer::advance()
{
    QFETCH(QString, content);
    QFETCH(QDateTime, press);
    QFETCH(QString, text);
    QFETCH(QDateTime, lastMinute);
    QFETCH(bool, on);
    QFETCH(bool, after);

    QVERIFY(makeTimer(content));
    now = press;
    const bool before = t->isOn();
    // Guards the row itself: advance reverses the state, so the programme must be in the opposite
    // one at the press.
    QCOMPARE(before, !on);
    t->advance();
    QCOMPARE(t->isOn(), on);
    QCOMPARE(t->operationText(), text);
    now = lastMinute;
    QCOMPARE(t->isOn(), on);
    QCOMPARE(t->operationText(), text);
    now = lastMinute.addSecs(60);
    QCOMPARE(t->isOn(), after);
    // The state alone can be the same by chance; the text shows that the advance is no longer what
    // decides.
    QVERIFY(!t->operationText().startsWith(QLatin1String("Advanced")));
    // Nothing of it is left for the same time tomorrow.
    now = press.addDays(1);
    // An advance kept as a bare time of day would come back here 24 hours later.
    QCOMPARE(t->isOn(), before);
}

void tst_timer::advanceCancelAndRenew()
{
    QVERIFY(makeTimer(twoPeriods));
    // Half past six is still to come, so the press turns the service on for the time through 8:00.
    now = at(0, 5, 0);
    t->advance();
    now = at(0, 5, 10);
    QVERIFY(t->isOn());
    t->advance(); // second press cancels
    QVERIFY(!t->isOn());
    QCOMPARE(t->operationText(), QStringLiteral("Off"));

    now = at(0, 5, 20);
    t->advance();
    now = at(0, 8, 30); // ended at 08:00 by itself
    QVERIFY(!t->isOn());
    t->advance(); // a fresh advance, not a cancel
    QVERIFY(t->isOn());
    // At 8:30 the service is off and evening is next, so the new advance runs through 21:00.
    QCOMPARE(t->operationText(), QStringLiteral("Advanced until  9:00pm"));
}

void tst_timer::boostBeatsAdvance()
{
    QVERIFY(makeTimer(twoPeriods));
    now = at(0, 7, 0);
    t->advance();
    QVERIFY(!t->isOn());
    // Boost goes in on top and does not clear the advance, which is needed again when the hour is
    // over.
    t->boost();
    QVERIFY(t->isOn());
    QCOMPARE(t->operationText(), QStringLiteral("Boost until  8:00am"));
    now = at(0, 8, 0); // boost over, advance still holds the service off until 17:00
    QVERIFY(!t->isOn());
    QCOMPARE(t->operationText(), QStringLiteral("Advanced until  5:00pm"));
}

void tst_timer::periodsAreBounded()
{
    // Only the period past the bound would be on at 12:00.
    QString content = QStringLiteral("<heatingtimer>");
    // Fills the bound with one-minute periods at 3:00, out of the way of the clock's noon.
    for (int i = 0; i < timer::maxPeriods; ++i)
        content += period(127, 3, 0, 1);
    content += period(127, 12, 0, 60) + period(127, 12, 0, 60) + QStringLiteral("</heatingtimer>");
    // init() left the clock at Monday 12:00, the time covered by the two periods past the bound.
    QVERIFY(makeTimer(content));
    QCOMPARE(t->programme().size(), timer::maxPeriods);
    QVERIFY(!t->isOn());
    // The number is 1000 + 2, what the file holds and not what was kept, and it is logged once
    // rather than for each dropped period.
    QCOMPARE(
        capture.texts().count(QStringLiteral("The control file holds 1002 periods; only the first 1000 are used.")), 1);
    // Advance still finds the switching points of the periods it kept.
    now = at(0, 2, 0);
    t->advance();
    // From 2:00 the next period is 3:00 to 3:01, and the advance holds through its end.
    QCOMPARE(t->operationText(), QStringLiteral("Advanced until  3:01am"));
}

void tst_timer::nextSwitch_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("press"); // "", "boost" or "advance", at `when`
    QTest::addColumn<QString>("text");

    // Weekday mornings 06:30-08:00, evenings every day 17:00-22:30.
    const QString week = "<heatingtimer>" + period(31, 6, 30, 90) + period(127, 17, 0, 330) + "</heatingtimer>";
    // This text is not padded, unlike the one from operationText(), and it looks for the next real
    // change of the service, not the end of one period.
    QTest::newRow("Mon in the morning") << week << at(0, 7, 0) << ""
                                        << "On until 8:00am";
    QTest::newRow("Mon at the morning's end") << week << at(0, 8, 0) << ""
                                              << "Off - on at 5:00pm";
    QTest::newRow("Mon evening") << week << at(0, 20, 0) << ""
                                 << "On until 10:30pm";
    // The weekday is added when the switch falls on another date; the row after asks at 0:00 on
    // Tuesday, and there it is left out.
    QTest::newRow("Mon night") << week << at(0, 23, 0) << ""
                               << "Off - on at 6:30am Tue";
    QTest::newRow("Mon just after midnight") << week << at(1, 0, 0) << ""
                                             << "Off - on at 6:30am";
    // Mask 31 has no Saturday, so the search has to pass over the morning and find 17:00.
    QTest::newRow("Fri night: no morning on Sat") << week << at(4, 23, 0) << ""
                                                  << "Off - on at 5:00pm Sat";
    QTest::newRow("Sun night") << week << at(6, 23, 0) << ""
                               << "Off - on at 6:30am Mon";
    QTest::newRow("boost alone") << week << at(0, 10, 0) << "boost"
                                 << "On until 11:00am";
    // The boost lasts from 16:30 to 17:30 and evening starts at 17:00, so the service does not
    // switch at 17:30 but at 17:00 + 330 minutes = 22:30.
    QTest::newRow("boost runs into the evening") << week << at(0, 16, 30) << "boost"
                                                 << "On until 10:30pm";
    // The advance skips the rest of the morning, and the next switch is the start of the evening.
    QTest::newRow("advance from on") << week << at(0, 7, 0) << "advance"
                                     << "Off - on at 5:00pm";
    QTest::newRow("advance from off") << week << at(0, 10, 0) << "advance"
                                      << "On until 10:30pm";
    // At 10:00 the Monday period has just ended, so the search runs a full week. The weekday is
    // given although it equals today's, or 9:00 would seem to be past.
    QTest::newRow("a week ahead") << "<heatingtimer>" + period(1, 9, 0, 60) + "</heatingtimer>" << at(0, 10, 0) << ""
                                  << "Off - on at 9:00am Mon";
    QTest::newRow("touching periods are one")
        << "<heatingtimer>" + period(127, 6, 0, 60) + period(127, 7, 0, 60) + "</heatingtimer>" << at(0, 6, 30) << ""
        << "On until 8:00am";
    // One period ends at 24:00 on Monday and the other starts at 0:00 on Tuesday, so joining
    // touching periods must also work across the day's end.
    QTest::newRow("on across midnight") << "<heatingtimer>" + period(127, 23, 0, 60) + period(2, 0, 0, 30)
            + "</heatingtimer>" << at(0, 23, 30)
                                        << ""
                                        << "On until 12:30am Tue";
    QTest::newRow("noon") << "<heatingtimer>" + period(127, 12, 0, 60) + "</heatingtimer>" << at(0, 9, 0) << ""
                          << "Off - on at 12:00pm";
    QTest::newRow("no programme") << "<heatingtimer/>" << at(2, 9, 0) << ""
                                  << "Off";
    // A period that lasts the whole day on every day never switches, so the text gives no time.
    QTest::newRow("always on") << "<heatingtimer>" + period(127, 0, 0, 1440) + "</heatingtimer>" << at(2, 9, 0) << ""
                               << "On";
}

void tst_timer::nextSwitch()
{
    QFETCH(QString, content);
    QFETCH(QDateTime, when);
    QFETCH(QString, press);
    QFETCH(QString, text);
    QVERIFY(makeTimer(content));
    // Set before the press, because boost and advance count from the present time.
    now = when;
    if (press == QLatin1String("boost"))
        t->boost();
    if (press == QLatin1String("advance"))
        t->advance();
    QCOMPARE(t->nextSwitchText(), text);
}

void tst_timer::writeBack()
{
    QVERIFY(makeTimer(twoPeriods));
    const QString path = t->controlFile();
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    // The old bytes are read before saving; they are compared with the backup further down.
    const QByteArray old = before.readAll();
    QSignalSpy changed(t.get(), &timer::programmeChanged);
    QVERIFY(changed.isValid());

    // A copy to edit: the running programme stays as it is until writeCtrlFile() accepts the new
    // one.
    QList<timePeriod> programme = t->programme();
    // The start minute stays 30, so Morning now runs from 11:30, and the check at 11:30 fails if
    // the old times are still in force.
    programme[0].startHour = 11;
    // The ampersand has to be escaped in the file and come back unchanged.
    programme[0].title = QStringLiteral("Late & lazy");
    programme[1].day = timePeriod::Saturday | timePeriod::Sunday;
    QString error;
    QVERIFY2(t->writeCtrlFile(programme, &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    QCOMPARE(changed.count(), 1);
    // Running at once.
    now = at(0, 11, 30);
    QVERIFY(t->isOn());
    QCOMPARE(t->programme(), programme);

    // The file is all there (no temporary left beside it) and the old one kept.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden),
        QStringList({ QStringLiteral("heatTimer.xml"), QStringLiteral("heatTimer.xml.bak") }));
    QFile bak(path + QStringLiteral(".bak"));
    QVERIFY(bak.open(QIODevice::ReadOnly));
    // The backup has to match byte for byte, not just hold the same periods.
    QCOMPARE(bak.readAll(), old);

    // A fresh timer reads back exactly what was saved.
    auto reader = std::make_unique<timer>(nullptr, QStringLiteral("heatTimer"), path);
    // No test clock and no capture client here: only the programme read from the file is of
    // interest.
    reader->readCtrlFile();
    QCOMPARE(reader->programme(), programme);
}

void tst_timer::writeBackRefused_data()
{
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("folder"); // false: the file's folder is gone
    QTest::addColumn<QString>("error");

    // 23 is the last hour. Saving refuses the value outright, whereas loading keeps such a period
    // and leaves it off.
    QTest::newRow("hour 24") << 24 << 1 << true << "Period \"P\": start hour 24 is not an hour.";
    // One more than the bound is refused on saving; loading cuts the list short instead.
    QTest::newRow("too many periods") << 6 << timer::maxPeriods + 1 << true
                                      << "A programme holds at most 1000 periods.";
    QTest::newRow("cannot write") << 6 << 1 << false << "Cannot create a temporary file in";
}

void tst_timer::writeBackRefused()
{
    QFETCH(int, hour);
    QFETCH(int, count);
    QFETCH(bool, folder);
    QFETCH(QString, error);
    if (folder) {
        QVERIFY(makeTimer(twoPeriods));
    } else {
        // The folder "gone" is not created, so there is nothing to load and no place for the
        // temporary file.
        makeTimerForFile(dir->filePath(QStringLiteral("gone/heatTimer.xml")));
    }
    const QList<timePeriod> running = t->programme();
    QFile file(t->controlFile());
    // Where the file does not exist this is an empty array, which the last comparison then expects
    // again.
    const QByteArray old = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();

    timePeriod p;
    p.title = QStringLiteral("P");
    p.startHour = static_cast<quint8>(hour);
    p.duration = 60;
    QString why;
    // `count` copies of one period, so the row for the bound reaches it with periods that are fine
    // by themselves.
    QVERIFY(!t->writeCtrlFile(QList<timePeriod>() << QVector<timePeriod>(count, p).toList(), &why));
    // Compared by its beginning because the message about the temporary file goes on with a folder
    // name.
    QVERIFY2(why.startsWith(error), qPrintable(why));
    QVERIFY(capture.contains(QStringLiteral("Programme not saved: ") + why));
    // A refused save must leave the running programme alone, so the timer never runs something the
    // file does not hold.
    QCOMPARE(t->programme(), running);
    QVERIFY(file.open(QIODevice::ReadOnly) || !folder);
    QCOMPARE(file.readAll(), old);
    // A backup left by a refused save could overwrite an earlier good one.
    QVERIFY(!QFile::exists(t->controlFile() + QStringLiteral(".bak")));
}

void tst_timer::watchedFile()
{
    QVERIFY(makeTimer(twoPeriods));
    // The first timer served just to put the file in place; it goes before a second one is set up
    // with the watch.
    t.reset();
    const QString path = dir->filePath(QStringLiteral("heatTimer.xml"));
    makeTimerForFile(path);
    t->setWatchControlFile(true, 20);
    t->start();
    // Attached after start(), so it counts changes from here on and not the first load.
    QSignalSpy changed(t.get(), &timer::programmeChanged);
    QVERIFY(changed.isValid());
    // QVERIFY returns from the lambda and not from the test; after a failed write the test goes
    // on, and the waits below then time out.
    const auto write = [&](const QString &content) { QVERIFY(safeFile::write(path, content.toUtf8())); };
    // Each version of the file has one period with its own start hour, so the hour tells which
    // version is running.
    const auto programmeStarts = [&](int hour) {
        const QList<timePeriod> p = t->programme();
        return p.size() == 1 && p.first().startHour == hour;
    };

    // Replaced by rename, as editors and our own save do.
    write("<heatingtimer>" + period(127, 9, 0, 60) + "</heatingtimer>");
    QTRY_VERIFY(programmeStarts(9));
    QVERIFY(capture.contains("Control file " + path + " changed on disk; now running its 1 periods."));
    // Written in place: the watch survived the rename.
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The block closes the file at its end, which flushes the text before the wait begins.
        f.write(("<heatingtimer>" + period(127, 10, 0, 60) + "</heatingtimer>").toUtf8());
    }
    QTRY_VERIFY(programmeStarts(10));
    // Two accepted changes, two signals: one for the rename and one for writing in place.
    QCOMPARE(changed.count(), 2);

    // Half written, broken, or gone: what ran keeps running.
    const QString keeps = QStringLiteral("changed but does not read");
    write(QStringLiteral("<heatingtimer><period><starthour>11"));
    // Waiting for the log line first matters: the checks on the old programme would also pass
    // before the timer had noticed anything.
    QTRY_VERIFY(capture.texts().filter(keeps).size() == 1);
    QVERIFY(capture.texts().filter(keeps).first().contains(QStringLiteral("Parse error at line 1")));
    QVERIFY(QFile::remove(path));
    QTRY_VERIFY(capture.texts().filter(keeps).size() == 2);
    QVERIFY(programmeStarts(10));
    // Neither the broken file nor the removed one may send the signal, since the programme did not
    // change.
    QCOMPARE(changed.count(), 2);

    // Back again.
    write("<heatingtimer>" + period(127, 12, 0, 60) + "</heatingtimer>");
    // The file was gone in between, so this shows that the watch picks up a new file at the same
    // path.
    QTRY_VERIFY(programmeStarts(12));
    now = at(0, 12, 30);
    QVERIFY(t->isOn());
}

// Must stand at global scope and before the first use of the enum as a column type.
Q_DECLARE_METATYPE(unsyncedMode)

void tst_timer::clockBeforeTheRelease_data()
{
    QTest::addColumn<unsyncedMode>("mode");
    QTest::addColumn<bool>("programme"); // the evening period runs
    QTest::addColumn<bool>("presses"); // Boost and Advance act
    QTest::newRow("on: as the clock reads") << unsyncedMode::on << true << true;
    QTest::newRow("frost: programmes held off") << unsyncedMode::frost << false << true;
    // Here Boost and Advance are refused as well, so nothing can turn the service on until the
    // clock is set.
    QTest::newRow("off: presses refused too") << unsyncedMode::off << false << false;
}

// A board that starts on a clock from before this release: the programme does
// as configured until the clock is set.
void tst_timer::clockBeforeTheRelease()
{
    QFETCH(unsyncedMode, mode);
    QFETCH(bool, programme);
    QFETCH(bool, presses);
    const qint64 release = programVersion::releaseEpochMs();
    // Without a release date there would be no floor to be below, and the dates made from it would
    // mean nothing.
    QVERIFY2(release > 0, "the build knows its release date");
    const QDate released = QDateTime::fromMSecsSinceEpoch(release).date();
    QVERIFY(makeTimer(twoPeriods));
    t->setClockFloor(release, mode);

    // The first of January of the year before is earlier than the release whatever its date. 18:00
    // lies within the evening period, so only the mode can keep the service off.
    now = QDateTime(QDate(released.year() - 1, 1, 1), QTime(18, 0));
    QCOMPARE(t->isOn(), programme);
    QCOMPARE(t->operationText(), programme ? "Standard timing until  9:00pm" : "Off");
    t->boost();
    // In frost mode the programme is held off but the press works; where the programme runs, the
    // service was on already.
    QCOMPARE(t->isOn(), programme || presses);
    QCOMPARE(capture.contains(QStringLiteral("Boost refused: the clock is not set")), !presses);
    t->boost();
    t->boost();
    t->boost(); // cancelled again
    t->advance();
    // Advance reverses the state if presses act: on becomes off, frost goes from off to on, and
    // with presses refused it stays off. Those are the three results of comparing the two flags.
    QCOMPARE(t->isOn(), programme != presses);

    // NTP or a hand setting: the programme follows the clock at once.
    now = QDateTime(released.addDays(1), QTime(18, 0));
    // The advance from the old clock ended long before this date, so the programme alone decides,
    // in all three modes.
    QVERIFY(t->isOn());
    QCOMPARE(t->operationText(), QStringLiteral("Standard timing until  9:00pm"));
}

// The core application made here gives the publishing and file-watching tests the event loop they
// wait on.
QTEST_GUILESS_MAIN(tst_timer)
#include "tst_timer.moc"
