/*
 * Drives the schedule page with mouse clicks over two real timers, whose control files lie in a
 * temporary directory. A typical test builds the page after init() has written the files, edits a
 * draft, saves it, and then compares the listed rows, the bytes on disk and the state of the
 * running timer. The timers and the page read one settable clock, so moving it shows when a timer
 * would switch without waiting. Other tests put the page in a main window to check its size, the
 * clock style and the question asked on leaving with unsaved edits.
 */
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "datastore.h"
#include "mainWindow.h"
#include "periodEditor.h"
#include "programmeFixture.h"
#include "scheduleOptions.h"
#include "schedulePage.h"
#include "stepper.h"
#include "timer.h"
#include "touchScreen.h"
#include "weekView.h"

namespace
{
using programmeFixture::at;
using programmeFixture::period;

// Wraps period elements in the root element of a control file; an empty string gives a programme
// without periods.
QByteArray file(const QString &periods)
{
    return ("<heatingtimer>" + periods + "</heatingtimer>").toUtf8();
}

// A file that cannot be opened reads as empty, so compare against content known to exist.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class tst_schedulePage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void addPeriod();
    void changePeriod();
    void deletePeriod();
    void refusedPeriod_data();
    void refusedPeriod();
    void refusedSave();
    void servicesApart();
    void changedElsewhere();
    void stepperSteps_data();
    void stepperSteps();
    void inTheMainWindow();
    void aDayEditSplitsASharedPeriod();
    void copyADay();
    void steppersCarry_data();
    void steppersCarry();
    void aPeriodOverMidnight();
    void aDayEditThatOverlapsIsRefused();
    void aTapOnTheWeekOpensTheDay();
    void leavingWithUnsavedChanges_data();
    void leavingWithUnsavedChanges();
    void timesFollowTheClock_data();
    void timesFollowTheClock();

private:
    void makeTimers(const QByteArray &heatFile);
    void makePage();
    // Looks up a descendant of the page by object name, a button unless another type is given. The
    // result may be null: the warning names the missing child before a caller that uses the
    // pointer directly crashes on it.
    template <class T = QPushButton> T *child(const QString &name) const
    {
        T *found = page->findChild<T *>(name);
        if (!found)
            qWarning("no child %s", qPrintable(name));
        return found;
    }
    // The checks inside these helpers return from the helper alone. The test is marked as failed,
    // but its function runs on with the next statement.
    void click(const QString &name, int times = 1);
    // Save is written on the timer's thread; the page says when it is done.
    void saveAndWait();
    void stepperClick(const QString &name, const char *direction, int times = 1);
    QStringList listed() const;
    // The programme a fresh timer reads from `path`.
    QList<timePeriod> readBack(const QString &path) const;

    // Members are destroyed in reverse order, so even without cleanup() the page goes before the
    // timers and the timers before their directory.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<timer> heat;
    std::unique_ptr<timer> water;
    std::unique_ptr<schedulePage> page;
    // The clock of the timers and of the page: their lambdas read this member at each call, so
    // assigning to it moves the time for all of them.
    QDateTime now;
};

// Runs before each test and each data row, so no file or draft is carried over. Day 0 is a Monday,
// and noon lies outside both heating periods, 6:30 to 8:00 and 17:00 to 21:00, so the heating
// starts off.
void tst_schedulePage::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    now = at(0, 12, 0);
    makeTimers(file(period(127, 6, 30, 90, "Morning") + period(31, 17, 0, 240, "Evening")));
}

void tst_schedulePage::cleanup()
{
    // The page goes first because it was given plain pointers to both timers.
    page.reset();
    heat.reset();
    water.reset();
    dir.reset();
}

// Writes both control files and replaces both timers. A test that wants another heating file calls
// this again before makePage(), since a page already made would be left with pointers to the
// deleted timers.
void tst_schedulePage::makeTimers(const QByteArray &heatFile)
{
    const QString heatPath = dir->filePath(QStringLiteral("heatTimer.xml"));
    const QString waterPath = dir->filePath(QStringLiteral("waterTimer.xml"));
    QFile h(heatPath);
    QVERIFY(h.open(QIODevice::WriteOnly));
    h.write(heatFile);
    // Closing flushes the buffered bytes; the timer opens the same path below and must find the
    // full content.
    h.close();
    QFile w(waterPath);
    QVERIFY(w.open(QIODevice::WriteOnly));
    w.write(file(period(127, 7, 0, 30, "Morning")));
    w.close();
    const auto clock = [this]() { return now; };
    heat = std::make_unique<timer>(nullptr, QStringLiteral("heatTimer"), heatPath, nullptr, clock);
    water = std::make_unique<timer>(nullptr, QStringLiteral("waterTimer"), waterPath, nullptr, clock);
    // Read by a direct call on this thread, so the programmes are loaded when the function returns
    // and no test has to wait for them.
    heat->readCtrlFile();
    water->readCtrlFile();
}

void tst_schedulePage::makePage()
{
    page = std::make_unique<schedulePage>(heat.get(), water.get(), nullptr, [this]() { return now; });
    page->resize(530, 380);
    page->show();
    // click() insists on a visible button, so the page must be on screen before a test goes on.
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
}

void tst_schedulePage::click(const QString &name, int times)
{
    QPushButton *button = child(name);
    QVERIFY(button);
    // Checked once, before the first press. Without it, a press on a hidden or disabled button
    // would go unnoticed and the test would fail later, far from the cause.
    QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(name));
    for (int i = 0; i < times; ++i)
        QTest::mouseClick(button, Qt::LeftButton);
}

void tst_schedulePage::saveAndWait()
{
    click("save");
    // Read straight after the click, before events are handled again, so this sees the page while
    // the save is still under way. Editing must be blocked for that time.
    QCOMPARE(child<QLabel>("status")->text(), QStringLiteral("Saving..."));
    QVERIFY(!child("add")->isEnabled());
    // Waits for any other text, so a refused save ends the wait as well as a successful one; the
    // caller checks which it was.
    QTRY_VERIFY(child<QLabel>("status")->text() != QLatin1String("Saving..."));
    QVERIFY(child("add")->isEnabled());
}

// The direction is the object name of a button inside the stepper, "up" or "down". Zero presses is
// allowed and changes nothing, which the refusedPeriod rows use.
void tst_schedulePage::stepperClick(const QString &name, const char *direction, int times)
{
    auto *s = child<stepper>(name);
    QVERIFY(s);
    auto *button = s->findChild<QPushButton *>(QLatin1String(direction));
    QVERIFY(button);
    for (int i = 0; i < times; ++i)
        QTest::mouseClick(button, Qt::LeftButton);
}

QStringList tst_schedulePage::listed() const
{
    QStringList rows;
    auto *list = page->findChild<QListWidget *>(QStringLiteral("periods"));
    // A missing list widget yields no rows instead of a crash, so an empty result alone does not
    // prove that the list is there.
    for (int i = 0; list && i < list->count(); ++i)
        rows.append(list->item(i)->text());
    return rows;
}

QList<timePeriod> tst_schedulePage::readBack(const QString &path) const
{
    // A separate timer reads the file afresh, so the result shows what is on disk and not what the
    // running timer holds in memory.
    timer reader(nullptr, QStringLiteral("check"), path);
    reader.readCtrlFile();
    return reader.programme();
}

void tst_schedulePage::addPeriod()
{
    makePage();
    QCOMPARE(listed(), QStringList({ "Every day  6:30am - 8:00am  Morning", "Weekdays  5:00pm - 9:00pm  Evening" }));
    QVERIFY(!child("save")->isEnabled());
    click("add");
    // A null name matches any object name, so this finds the editor by its type alone.
    auto *editor = child<periodEditor>(QString());
    QVERIFY(editor && editor->isVisible());
    // From 6:00-7:00 every day to 9:00-10:10 on Mo Tu We Th Fr, titled "Day".
    stepperClick("startHour", "up", 3);
    // The start is already at 9:00 here and the end still at 7:00. Such an order is allowed while
    // stepping and is judged when ok is pressed.
    stepperClick("endHour", "up", 3);
    // Each press is five minutes, so two give 10:10, and the saved length is 70 minutes.
    stepperClick("endMinute", "up", 2);
    click("Sa");
    click("Su");
    click("nextTitle", 2); // a new period has no title; the presets follow
    QCOMPARE(child<QLabel>("title")->text(), QStringLiteral("Day"));
    click("ok");
    QVERIFY(!editor->isVisible());
    QCOMPARE(listed().value(2), QStringLiteral("Weekdays  9:00am - 10:10am  Day"));
    // Nothing is written before Save.
    QCOMPARE(readBack(heat->controlFile()).size(), 2);
    QVERIFY(!heat->isOn());

    // Taken before saving: the backup must later hold exactly these bytes.
    const QByteArray before = contentOf(heat->controlFile());
    saveAndWait();
    QCOMPARE(child<QLabel>("status")->text(), QStringLiteral("Saved; running now."));
    QVERIFY(!child("save")->isEnabled());
    const QList<timePeriod> saved = readBack(heat->controlFile());
    // The file and the running timer must agree after a save.
    QCOMPARE(saved, heat->programme());
    QCOMPARE(saved.size(), 3);
    QCOMPARE(saved.at(2).description(), QStringLiteral("Day - On Mo Tu We Th Fr From 9:0 for 70 minutes"));
    QCOMPARE(contentOf(heat->controlFile() + ".bak"), before);
    // The running timer has it now; Saturday it stays off.
    now = at(0, 10, 9);
    // 10:09 is the last minute of the period, which ends at 10:10.
    QVERIFY(heat->isOn());
    // Day 5 is Saturday: the time is inside the period, but Sa was switched off.
    now = at(5, 10, 0);
    QVERIFY(!heat->isOn());
}

void tst_schedulePage::changePeriod()
{
    makePage();
    child<QListWidget>("periods")->setCurrentRow(0);
    click("change");
    // The file holds a start and a length, while the editor shows a start and an end: 6:30 plus 90
    // minutes gives the 8 checked on the next line.
    QCOMPARE(child<stepper>("startMinute")->value(), 30);
    QCOMPARE(child<stepper>("endHour")->value(), 8);
    QCOMPARE(child<QLabel>("title")->text(), QStringLiteral("Morning"));
    stepperClick("startMinute", "down");
    stepperClick("endHour", "down");
    // Nine steps of five take the end minute from 0 to 45. With the hour at 7 the period is 6:25
    // to 7:45, the 80 minutes found in the file below.
    stepperClick("endMinute", "up", 9);
    click("ok");
    QCOMPARE(listed().value(0), QStringLiteral("Every day  6:25am - 7:45am  Morning"));
    saveAndWait();
    const QList<timePeriod> saved = readBack(heat->controlFile());
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.at(0).description(), QStringLiteral("Morning - On Mo Tu We Th Fr Sa Su From 6:25 for 80 minutes"));
    QCOMPARE(saved.at(1), heat->programme().at(1));
}

void tst_schedulePage::deletePeriod()
{
    makePage();
    child<QListWidget>("periods")->setCurrentRow(0);
    click("delete");
    QCOMPARE(listed(), QStringList({ "Weekdays  5:00pm - 9:00pm  Evening" }));
    // Undo restores the draft without a save; the deletion is then repeated so that it can be
    // saved.
    click("undo");
    QCOMPARE(listed().size(), 2);
    child<QListWidget>("periods")->setCurrentRow(0);
    click("delete");
    saveAndWait();
    QCOMPARE(readBack(heat->controlFile()).size(), 1);
    // Monday 7:00 lies in the deleted morning period, so the running timer must have taken over
    // the shorter programme.
    now = at(0, 7, 0);
    QVERIFY(!heat->isOn());
}

void tst_schedulePage::refusedPeriod_data()
{
    // The days start out all pressed, so pressing the seven toggles leaves none chosen.
    QTest::addColumn<QStringList>("days"); // day toggles pressed
    QTest::addColumn<int>("endHourDown");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no day") << QStringList({ "Mo", "Tu", "We", "Th", "Fr", "Sa", "Su" }) << 0
                            << "Choose at least one day.";
    // One press down takes the end from 7:00 to 6:00, equal to the start. This is refused, whereas
    // an end before the start counts as the next day.
    QTest::newRow("ends when it starts") << QStringList() << 1 << "The period must end after it starts.";
    // 6:00 until 4:00 runs on into the next day, over the morning period.
    QTest::newRow("ends before it starts, over another")
        << QStringList() << 3
        << "It overlaps \"Morning\" (6:30am - 8:00am) on Mo: change that one or choose other times.";
}

void tst_schedulePage::refusedPeriod()
{
    QFETCH(QStringList, days);
    QFETCH(int, endHourDown);
    QFETCH(QString, reason);
    makePage();
    click("add");
    for (const QString &day : days)
        click(day);
    stepperClick("endHour", "down", endHourDown);
    click("ok");
    QCOMPARE(child<QLabel>("reason")->text(), reason);
    // A refusal keeps the editor open with its values, so the user can correct them; only cancel
    // closes it here, and it leaves no unsaved change.
    QVERIFY(child<periodEditor>(QString())->isVisible());
    click("cancel");
    QCOMPARE(listed().size(), 2);
    QVERIFY(!child("save")->isEnabled());
}

void tst_schedulePage::refusedSave()
{
    // A hand-written period the reader runs as never on, kept by the editor as written.
    makeTimers(file(period(127, 25, 0, 60, "Odd") + period(127, 6, 0, 60, "Morning")));
    makePage();
    QCOMPARE(listed().value(0), QStringLiteral("Every day  never on  Odd"));
    const QByteArray before = contentOf(heat->controlFile());
    // Deleting the valid period makes the draft differ from the file, which enables Save, while
    // the period that will be refused stays in it.
    child<QListWidget>("periods")->setCurrentRow(1);
    click("delete");
    saveAndWait();
    QCOMPARE(
        child<QLabel>("status")->text(), QStringLiteral("Not saved: Period \"Odd\": start hour 25 is not an hour."));
    QCOMPARE(contentOf(heat->controlFile()), before);
    // A refused save leaves the running programme alone too: the timer still has both periods.
    QCOMPARE(heat->programme().size(), 2);
    // The deletion is still unsaved, so another attempt must remain possible.
    QVERIFY(child("save")->isEnabled());
    // Deleting it too makes the programme one the reader takes.
    child<QListWidget>("periods")->setCurrentRow(0);
    click("delete");
    saveAndWait();
    // A programme without periods is valid and can be saved.
    QCOMPARE(readBack(heat->controlFile()), QList<timePeriod>());
}

// Each service has its own draft and its own unsaved state: an edit to the water survives a visit
// to the heating, does not enable Save there, and is saved without touching the heating file.
void tst_schedulePage::servicesApart()
{
    makePage();
    const QByteArray heatBefore = contentOf(heat->controlFile());
    click("water");
    QCOMPARE(listed(), QStringList({ "Every day  7:00am - 7:30am  Morning" }));
    child<QListWidget>("periods")->setCurrentRow(0);
    click("delete");
    click("heating");
    QCOMPARE(listed().size(), 2);
    QVERIFY(!child("save")->isEnabled());
    click("water");
    QVERIFY(listed().isEmpty());
    saveAndWait();
    QCOMPARE(readBack(water->controlFile()).size(), 0);
    QCOMPARE(contentOf(heat->controlFile()), heatBefore);
}

void tst_schedulePage::changedElsewhere()
{
    makePage();
    QList<timePeriod> other = heat->programme();
    other.removeLast();
    // Written through the timer, past the page. With no edits under way the page shows the new
    // programme at once.
    QVERIFY(heat->writeCtrlFile(other));
    QCOMPARE(listed(), QStringList({ "Every day  6:30am - 8:00am  Morning" }));

    // Edits under way are not thrown away.
    child<QListWidget>("periods")->setCurrentRow(0);
    click("delete");
    // Only the hour changes, so the period now runs from 5:30 for the same 90 minutes.
    other.first().startHour = 5;
    QVERIFY(heat->writeCtrlFile(other));
    QVERIFY(listed().isEmpty());
    QVERIFY(child<QLabel>("status")->text().startsWith(QLatin1String("The programme was changed elsewhere")));
    // Undo goes back to the programme the timer has now, 5:30am - 7:00am, not to the one the edit
    // started from.
    click("undo");
    QCOMPARE(listed(), QStringList({ "Every day  5:30am - 7:00am  Morning" }));
}

void tst_schedulePage::stepperSteps_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("value");

    // Steps go to the next multiple of five and do not add five: 33 goes up to 35 and not 38.
    QTest::newRow("up lands on a step") << 33 << "up" << 1 << 35;
    QTest::newRow("down lands on a step") << 33 << "down" << 1 << 30;
    QTest::newRow("down from a step") << 30 << "down" << 1 << 25;
    // The range ends at 59, but the last step within it is 55, where further presses have no
    // effect.
    QTest::newRow("stops at the top") << 50 << "up" << 5 << 55;
    QTest::newRow("stops at the bottom") << 5 << "down" << 3 << 0;
}

void tst_schedulePage::stepperSteps()
{
    QFETCH(int, start);
    QFETCH(QString, direction);
    QFETCH(int, presses);
    QFETCH(int, value);
    // Range 0 to 59 in steps of 5. A stepper on its own stops at its ends; the carry into the hour
    // is seen in the editor, in steppersCarry().
    stepper s(0, 59, 5);
    s.setValue(start);
    auto *button = s.findChild<QPushButton *>(direction);
    QVERIFY(button);
    QCOMPARE(button->size(), QSize(touchScreen::roomySize, touchScreen::roomySize));
    for (int i = 0; i < presses; ++i)
        button->click();
    QCOMPARE(s.value(), value);
    // The value is shown with two digits, so 0 reads "00".
    QCOMPARE(s.findChild<QLabel *>(QStringLiteral("value"))->text(), QString::asprintf("%02i", value));
}

void tst_schedulePage::timesFollowTheClock_data()
{
    QTest::addColumn<bool>("clock24");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("editor"); // start hour, its suffix, end hour, its suffix
    // The end of the day differs from its start on the 24-hour scale, 24 against 0, while on the
    // 12-hour scale both read 12am.
    QTest::addColumn<QStringList>("scale"); // the week's hours 0, 12 and 24

    QTest::newRow("12 hours") << false
                              << QStringList(
                                     { "Every day  6:30am - 8:00am  Morning", "Weekdays  5:00pm - 9:00pm  Evening" })
                              << QStringList({ "5", "pm", "9", "pm" }) << QStringList({ "12am", "12pm", "12am" });
    QTest::newRow("24 hours") << true
                              << QStringList(
                                     { "Every day  06:30 - 08:00  Morning", "Weekdays  17:00 - 21:00  Evening" })
                              << QStringList({ "17", "", "21", "" }) << QStringList({ "0", "12", "24" });
}

// <screen><clock24> reaches the Schedule tab: the period list, the editor's
// hours and the week's scale; the tab the main window makes follows it too.
void tst_schedulePage::timesFollowTheClock()
{
    QFETCH(bool, clock24);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, editor);
    QFETCH(QStringList, scale);
    const clockStyle style = clock24 ? clockStyle::twentyFourHour : clockStyle::twelveHour;
    QCOMPARE(
        QStringList({ weekView::scaleText(0, style), weekView::scaleText(12, style), weekView::scaleText(24, style) }),
        scale);
    makePage();
    page->setClockStyle(style);
    QCOMPARE(listed(), lines);
    child<QListWidget>("periods")->setCurrentRow(1);
    click("change");
    // Reads the stepper's label, not its value, because the clock style is about what the user
    // sees.
    const auto shown = [this](const char *name) {
        auto *s = child<stepper>(QLatin1String(name));
        return s ? s->findChild<QLabel *>(QStringLiteral("value"))->text() : QString();
    };
    QCOMPARE(QStringList({ shown("startHour"), child<QLabel>(QStringLiteral("startSuffix"))->text(), shown("endHour"),
                 child<QLabel>(QStringLiteral("endSuffix"))->text() }),
        editor);
    // The midnight that ends the day.
    stepperClick("endHour", "up", 3);
    QCOMPARE(shown("endHour"), clock24 ? QStringLiteral("24") : QStringLiteral("12"));
    QCOMPARE(child<QLabel>(QStringLiteral("endSuffix"))->text(), clock24 ? QString() : QStringLiteral("am"));

    datastore store;
    mainWindow window(&store, water.get(), heat.get());
    // Set before the Schedule tab is first shown, so the page does not exist yet and must pick up
    // the style when it is made.
    window.setClock24(clock24);
    scheduleOptions options;
    options.editor = true;
    window.configureSchedule(options);
    window.show();
    window.findChild<QTabWidget *>(QStringLiteral("tabs"))->setCurrentIndex(1);
    auto *made = window.findChild<schedulePage *>();
    QVERIFY(made);
    auto *list = made->findChild<QListWidget *>(QStringLiteral("periods"));
    QCOMPARE(list->item(0)->text(), lines.at(0));
}

// The tab sits between Control and Service only when configured, and at 800 x
// 480 every control of it is on screen and big enough for a finger.
void tst_schedulePage::inTheMainWindow()
{
    datastore store;
    mainWindow plain(&store, water.get(), heat.get());
    // Without configureSchedule() the window has no Schedule tab.
    QCOMPARE(plain.findChild<QTabWidget *>(QStringLiteral("tabs"))->count(), 2);

    mainWindow window(&store, water.get(), heat.get());
    scheduleOptions options;
    options.editor = true;
    window.configureSchedule(options);
    window.setFixedSize(800, 480);
    touchScreen::applyLook(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabs"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("Control"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Schedule"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Service"));
    tabs->setCurrentIndex(1);
    auto *schedule = window.findChild<schedulePage *>();
    QVERIFY(schedule);
    auto *stack = schedule->findChild<QStackedWidget *>();
    // Brings up each page of the stack directly, without the clicks that normally lead there.
    for (int shown = 0; shown < 3; ++shown) {
        stack->setCurrentIndex(shown);
        // Lets pending layout and show events run; positions read before that could be stale.
        QCoreApplication::processEvents();
        const QRect screen = window.rect();
        int checked = 0;
        for (QPushButton *button : stack->currentWidget()->findChildren<QPushButton *>()) {
            if (!button->isVisible())
                continue;
            ++checked;
            // Mapped to window coordinates, because a button's own position is relative to its
            // parent.
            const QRect where(button->mapTo(&window, QPoint(0, 0)), button->size());
            QVERIFY2(screen.contains(where), qPrintable(button->text()));
            QVERIFY2(button->height() >= touchScreen::roomySize, qPrintable(button->text()));
            QVERIFY2(button->width() >= touchScreen::roomySize, qPrintable(button->text()));
        }
        // Guards against a loop that skipped every button as hidden and so checked nothing.
        QVERIFY(checked > 5);
    }
    // The list shows whole rows, inside the window: none is cut at its edge.
    stack->setCurrentIndex(0);
    auto *list = schedule->findChild<QListWidget *>(QStringLiteral("periods"));
    // A remainder would mean that a row is cut at the lower edge.
    QCOMPARE(list->viewport()->height() % touchScreen::roomySize, 0);
    QVERIFY(list->viewport()->height() >= 2 * touchScreen::roomySize);
    QVERIFY(window.rect().contains(QRect(list->mapTo(&window, QPoint(0, 0)), list->size())));
    QCOMPARE(list->visualItemRect(list->item(0)).height(), touchScreen::roomySize);
}

// Tuesday's morning changed on Tuesday alone: the other days keep the shared
// period, Tuesday gets its own, and the file holds both.
void tst_schedulePage::aDayEditSplitsASharedPeriod()
{
    makePage();
    click("dayTu");
    // The page counts days from 1 for Monday, while at() counts from 0: Tuesday is 2 here and
    // would be 1 there.
    QCOMPARE(page->day(), 2);
    QCOMPARE(listed(),
        QStringList(
            { "6:30am - 8:00am  Morning  (also Mo We Th Fr Sa Su)", "5:00pm - 9:00pm  Evening  (also Mo We Th Fr)" }));
    QVERIFY(child("copy")->isVisible());
    child<QListWidget>("periods")->setCurrentRow(0);
    click("change");
    // While one day is edited the day toggles are hidden, as the change applies to that day alone.
    QVERIFY(!child("Mo")->isVisible());
    // Moves the start from 6:30 to 7:30 and leaves the end at 8:00, hence the 30 minutes saved for
    // Tuesday.
    stepperClick("startHour", "up");
    click("ok");
    QCOMPARE(listed().value(0), QStringLiteral("7:30am - 8:00am  Morning"));
    click("dayMo");
    QCOMPARE(listed().value(0), QStringLiteral("6:30am - 8:00am  Morning  (also We Th Fr Sa Su)"));
    // Wednesday's evening deleted: only Wednesday loses it.
    click("dayWe");
    child<QListWidget>("periods")->setCurrentRow(1);
    click("delete");
    QCOMPARE(listed(), QStringList({ "6:30am - 8:00am  Morning  (also Mo Th Fr Sa Su)" }));
    saveAndWait();
    QCOMPARE(child<QLabel>("status")->text(), QStringLiteral("Saved; running now."));
    const QList<timePeriod> saved = readBack(heat->controlFile());
    // Two periods became three: the shared morning without Tuesday, Tuesday's own right after it,
    // and the evening without Wednesday.
    QCOMPARE(saved.size(), 3);
    QCOMPARE(saved.at(0).description(), QStringLiteral("Morning - On Mo We Th Fr Sa Su From 6:30 for 90 minutes"));
    QCOMPARE(saved.at(1).description(), QStringLiteral("Morning - On Tu From 7:30 for 30 minutes"));
    QCOMPARE(saved.at(2).description(), QStringLiteral("Evening - On Mo Tu Th Fr From 17:0 for 240 minutes"));
    // The next edit is not saved yet: the notice goes.
    click("dayFr");
    child<QListWidget>("periods")->setCurrentRow(0);
    click("delete");
    QVERIFY(child<QLabel>("status")->text().isEmpty());
}

void tst_schedulePage::copyADay()
{
    // Bit 0 is Monday: 31 is Monday to Friday, 96 = 32 + 64 is Saturday and Sunday, and 4 is
    // Wednesday, which therefore starts with two periods.
    makeTimers(file(period(31, 6, 30, 90, "Morning") + period(96, 9, 0, 60, "Day") + period(4, 12, 0, 30, "Noon")));
    makePage();
    click("dayMo");
    click("copy");
    QCOMPARE(child<QLabel>("copyTitle")->text(), QStringLiteral("Copy Monday to:"));
    // The day being copied cannot be its own target, and nothing can be confirmed until a target
    // is chosen.
    QVERIFY(!child("copyMo")->isEnabled());
    QVERIFY(!child("copyConfirm")->isEnabled());
    click("copyWe");
    click("copySa");
    // Lists everything the targets hold now, even Wednesday's morning, which the copy puts back
    // unchanged.
    QCOMPARE(child<QLabel>("copyReplaced")->text(),
        QStringLiteral(
            "This replaces:\nWe: 6:30am - 8:00am Morning, 12:00pm - 12:30pm Noon\nSa: 9:00am - 10:00am Day"));
    click("copyConfirm");
    QVERIFY(child("add")->isVisible());
    click("daySa");
    QCOMPARE(listed(), QStringList({ "6:30am - 8:00am  Morning  (also Weekdays)" }));
    click("dayWe");
    QCOMPARE(listed(), QStringList({ "6:30am - 8:00am  Morning  (also Mo Tu Th Fr Sa)" }));
    saveAndWait();
    const QList<timePeriod> saved = readBack(heat->controlFile());
    // The copy joins the days of the shared period instead of adding a new one: Morning gains
    // Saturday, Day keeps Sunday alone, and Noon, which had no day but Wednesday, is gone.
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.at(0).description(), QStringLiteral("Morning - On Mo Tu We Th Fr Sa From 6:30 for 90 minutes"));
    QCOMPARE(saved.at(1).description(), QStringLiteral("Day - On Su From 9:0 for 60 minutes"));

    // Cancel copies nothing.
    click("dayTu");
    click("copy");
    click("copySu");
    click("copyCancel");
    QVERIFY(!child("save")->isEnabled());
}

void tst_schedulePage::steppersCarry_data()
{
    QTest::addColumn<QString>("name"); // "start" or "end"
    QTest::addColumn<QString>("direction");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    // A new period is 6:00 until 7:00.
    QTest::newRow("minute down into the hour before") << "start"
                                                      << "down" << 1 << 5 << 55;
    // Twelve steps of five minutes make a full hour, so 7:00 becomes 8:00.
    QTest::newRow("minute up into the next hour") << "end"
                                                  << "up" << 12 << 8 << 0;
    // 73 steps are 365 minutes; 6:00 less 6 hours 5 minutes is 23:55, so the hour wraps from 0 to
    // 23.
    QTest::newRow("start past midnight") << "start"
                                         << "down" << 6 * 12 + 1 << 23 << 55;
}

void tst_schedulePage::steppersCarry()
{
    QFETCH(QString, name);
    QFETCH(QString, direction);
    QFETCH(int, presses);
    QFETCH(int, hour);
    QFETCH(int, minute);
    makePage();
    click("add");
    stepperClick(name + QStringLiteral("Minute"), qPrintable(direction), presses);
    // Only the minute buttons were pressed, so a changed hour can come from the carry alone.
    QCOMPARE(child<stepper>(name + QStringLiteral("Hour"))->value(), hour);
    QCOMPARE(child<stepper>(name + QStringLiteral("Minute"))->value(), minute);
    // Held down, a step button repeats.
    QVERIFY(child<stepper>(name + QStringLiteral("Minute"))->findChild<QPushButton *>("up")->autoRepeat());
}

// Friday 23:00 until 1:00 is Friday's and runs on into Saturday, drawn on both days.
void tst_schedulePage::aPeriodOverMidnight()
{
    makePage();
    click("dayFr");
    click("add");
    // From the new period's 6:00 and 7:00, 17 up gives 23:00 and 6 down gives 1:00, a length of
    // 120 minutes.
    stepperClick("startHour", "up", 17);
    stepperClick("endHour", "down", 6);
    click("ok");
    QCOMPARE(listed().value(2), QStringLiteral("11:00pm - 1:00am (next day)  No title"));
    // The week draws its first hour on Saturday's row too.
    click("dayWeek");
    auto *week = child<weekView>("week");
    const QImage drawn = week->grab().toImage();
    // pointOf() takes a day and a minute of that day. On Saturday, minute 30 lies within the part
    // after midnight and minute 120 lies past its end at 1:00, well before the morning period.
    QCOMPARE(drawn.pixelColor(week->pointOf(6, 30)), weekView::barColour);
    QVERIFY(drawn.pixelColor(week->pointOf(6, 120)) != weekView::barColour);
    QCOMPARE(drawn.pixelColor(week->pointOf(5, 23 * 60 + 30)), weekView::barColour);
    saveAndWait();
    const QList<timePeriod> saved = readBack(heat->controlFile());
    // Stored as one Friday period of 120 minutes; it is not split at midnight and Saturday is not
    // added to its days.
    QCOMPARE(saved.at(2).description(), QStringLiteral("No title - On Fr From 23:0 for 120 minutes"));
    // Saturday 0:30: the timer must look back to the period that began on Friday.
    now = at(5, 0, 30);
    QVERIFY(heat->isOn());
}

void tst_schedulePage::aDayEditThatOverlapsIsRefused()
{
    makePage();
    click("dayTh");
    click("add");
    // Thursday 17:00 until 7:00 meets both Thursday's evening and Friday's morning; the message
    // names the one on Thursday.
    stepperClick("startHour", "up", 11); // 17:00 until 7:00 next morning
    click("ok");
    QCOMPARE(child<QLabel>("reason")->text(),
        QStringLiteral("It overlaps \"Evening\" (5:00pm - 9:00pm) on Th: change that one or choose other times."));
    QVERIFY(child<periodEditor>(QString())->isVisible());
    click("cancel");
    QVERIFY(!child("save")->isEnabled());
}

void tst_schedulePage::aTapOnTheWeekOpensTheDay()
{
    makePage();
    auto *week = child<weekView>("week");
    // Minute 600 is 10:00, between Wednesday's two periods, so a tap on an empty part of the row
    // is enough to open the day.
    QTest::mouseClick(week, Qt::LeftButton, Qt::NoModifier, week->pointOf(3, 600));
    QCOMPARE(page->day(), 3);
    QVERIFY(child("dayWe")->isChecked());
    QCOMPARE(listed().size(), 2);
}

void tst_schedulePage::leavingWithUnsavedChanges_data()
{
    // The answer is the object name of the button to press in the prompt.
    QTest::addColumn<QString>("answer");
    QTest::newRow("save") << "leaveSave";
    QTest::newRow("discard") << "leaveDiscard";
    QTest::newRow("stay") << "leaveStay";
}

void tst_schedulePage::leavingWithUnsavedChanges()
{
    QFETCH(QString, answer);
    datastore store;
    mainWindow window(&store, water.get(), heat.get());
    scheduleOptions options;
    options.editor = true;
    window.configureSchedule(options);
    window.setFixedSize(800, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabs"));
    tabs->setCurrentIndex(1);
    auto *schedule = window.findChild<schedulePage *>();
    QVERIFY(schedule);
    const QByteArray before = contentOf(heat->controlFile());

    // Leaving without a change asks nothing.
    tabs->setCurrentIndex(0);
    // Gives a prompt the chance to appear, so that finding none afterwards means something.
    QCoreApplication::processEvents();
    QVERIFY(!window.findChild<QMessageBox *>(QStringLiteral("leavePrompt")));
    tabs->setCurrentIndex(1);

    auto *list = schedule->findChild<QListWidget *>(QStringLiteral("periods"));
    list->setCurrentRow(0);
    schedule->findChild<QPushButton *>(QStringLiteral("delete"))->click();
    tabs->setCurrentIndex(0);
    // The prompt may come up after setCurrentIndex() has returned, so it is waited for and then
    // answered from this function.
    QTRY_VERIFY(window.findChild<QMessageBox *>(QStringLiteral("leavePrompt")));
    auto *prompt = window.findChild<QMessageBox *>(QStringLiteral("leavePrompt"));
    QTRY_VERIFY(prompt->isVisible());
    auto *button = prompt->findChild<QPushButton *>(answer);
    QVERIFY(button);
    QVERIFY(button->height() >= touchScreen::minimumHeight);
    button->click();
    if (answer == QLatin1String("leaveSave")) {
        // The save finishes later, so the file is polled until one of its two periods is left.
        QTRY_COMPARE(readBack(heat->controlFile()).size(), 1);
        QCOMPARE(tabs->currentIndex(), 0);
    } else if (answer == QLatin1String("leaveDiscard")) {
        QCOMPARE(contentOf(heat->controlFile()), before);
        QCOMPARE(tabs->currentIndex(), 0);
        tabs->setCurrentIndex(1);
        // The discarded draft is gone: both periods are back and there is nothing to save.
        QCOMPARE(list->count(), 2);
        QVERIFY(!schedule->findChild<QPushButton *>(QStringLiteral("save"))->isEnabled());
    } else {
        // Staying returns to the Schedule tab with the deletion still in the draft and nothing
        // written.
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(list->count(), 1);
        QVERIFY(schedule->findChild<QPushButton *>(QStringLiteral("save"))->isEnabled());
        QCOMPARE(contentOf(heat->controlFile()), before);
    }
}

QTEST_MAIN(tst_schedulePage)
#include "tst_schedulePage.moc"
