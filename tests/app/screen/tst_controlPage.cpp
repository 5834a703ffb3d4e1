/*
 * Drives a control page through clicks, commands and stored values, and compares its lamps, labels
 * and buttons with fixed texts. Each test starts from a fresh store and two timers with a set
 * clock; the test itself builds the page and its command object, so that it can put state in place
 * first. Lamps follow the store at once, while changes made directly on a timer are waited for, as
 * the page picks them up at a refresh. The mode tests go on through the chooser dialog that the
 * page opens.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

#include "alarmRegistry.h"
#include "controlPage.h"
#include "datastore.h"
#include "flashLED.h"
#include "modeChooser.h"
#include "timer.h"
#include "userCommands.h"

namespace
{

// A fixed noon, so every end the boxes show is known.
QDateTime noon()
{
    // The timers are given this function as their clock, so time stands still during a test: an
    // hour's boost ends at 1:00pm however long the test waits for a refresh, and a day's advance
    // ends at 12:00pm on 5 March.
    return QDateTime(QDate(2026, 3, 4), QTime(12, 0));
}

} // namespace

// The fixture owns the store, the timers, the commands and the page, and hands the same store and
// timers to all that need them. A change made through one of them can therefore be checked through
// another, for example a click on the page through the timer's own text.
class tst_controlPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QTest runs init and cleanup around each row of a data table too, not just around each test,
    // so no row sees what an earlier one stored or boosted.
    void init();
    void cleanup();

    void lamps_data();
    void lamps();
    void lampValues_data();
    void lampValues();
    void overrideFalseAtStart();
    void overrideReleasedWhenScheduleOff();
    void overrideKeptWhileScheduleOn();
    void overrideFollowsRemoteCommand();
    void buttonsActOnTheirTimer_data();
    void buttonsActOnTheirTimer();
    void infoStartsWithTimerText();
    void valveManualShown();
    void nextSwitchLine();
    void timesFollowTheClock_data();
    void timesFollowTheClock();
    void boostSeenAndCancelled_data();
    void boostSeenAndCancelled();
    void heldOffSaysSo_data();
    void heldOffSaysSo();
    void modeChosenByTaps_data();
    void modeChosenByTaps();
    void holidayForTheWeekend();
    void holidayEndInTheScreensTimeForm();

private:
    // Kept apart from init so that a test can boost a timer, raise an alarm or swap the timers
    // before the page reads them. The commands come first because the page is given a pointer to
    // them. With modes, they are enabled in the commands before the page shows its mode buttons.
    void makePage(bool modes = false)
    {
        commands = new userCommands(store, water, heat);
        page = new controlPage(store, commands);
        if (modes) {
            commands->enableModes();
            page->showModes(true);
        }
    }
    // A tap on a widget of the page or of a dialog it opened, counted.
    void tap(QWidget *widget)
    {
        // A failed check returns from tap alone: the test is marked as failed, but its caller runs
        // on and the count does not rise. The null check has to stand first, as the next lines use
        // the pointer.
        QVERIFY(widget);
        // A widget is visible only when its parents are shown as well, so a test must call
        // page->show() before its first tap.
        QVERIFY2(widget->isVisible() && widget->isEnabled(), qPrintable(widget->objectName()));
        // The smallest size a finger is expected to hit is 44 pixels each way, and a control that
        // shrinks below it fails here by name.
        QVERIFY2(widget->width() >= 44 && widget->height() >= 44, qPrintable(widget->objectName()));
        QTest::mouseClick(widget, Qt::LeftButton);
        ++taps;
    }
    // Counts only taps made through tap(), so a test can state how many touches a task takes, such
    // as two for a mode and four for a holiday.
    int taps = 0;
    // Looks at any depth below the page and gives null if no widget has that type and object name.
    // The object names are therefore part of what these tests hold fixed: renaming a widget in the
    // page breaks them.
    template <class T> T *child(const char *name) const { return page->findChild<T *>(QLatin1String(name)); }

    datastore *store = nullptr;
    timer *water = nullptr;
    timer *heat = nullptr;
    userCommands *commands = nullptr;
    controlPage *page = nullptr;
};

void tst_controlPage::init()
{
    // The page and the commands are set to null here, so cleanup can delete them even when a test
    // ends before makePage.
    taps = 0;
    store = new datastore();
    water = new timer(store, QStringLiteral("waterTimer"), QString(), nullptr, noon);
    heat = new timer(store, QStringLiteral("heatTimer"), QString(), nullptr, noon);
    page = nullptr;
    commands = nullptr;
}

void tst_controlPage::cleanup()
{
    // The objects go in the reverse order of their making: the page was given the commands and the
    // store, the commands the timers, and the timers the store, so nothing is deleted while a
    // later object still holds a pointer to it.
    delete page;
    delete commands;
    delete heat;
    delete water;
    delete store;
}

void tst_controlPage::lamps_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QColor>("on");
    QTest::addColumn<QColor>("off");
    // The column counts pairs of lamp and caption, not grid columns. Pair n has its lamp in grid
    // column 2n - 1 and its caption in 2n, so the pump in pair 2 has its lamp in column 3 and its
    // text in column 4.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    const QColor blue(0, 0, 255), darkBlue(0, 0, 10), red(255, 0, 0), darkRed(20, 0, 0);
    // Pressure differs from the other lamps: its off colour is full red, not a dark shade, so
    // unlit does not mean dim here. That is why the test asks isLit() as well as the colour.
    QTest::newRow("pressure") << "card1Prs1OK"
                              << "System Pressure OK" << QColor(0, 255, 0) << red << 1 << 1;
    QTest::newRow("hot water demand") << "thermostatPower2Sense"
                                      << "Hot Water Demand" << red << darkRed << 2 << 1;
    QTest::newRow("heating demand") << "thermostatPower1Sense"
                                    << "Heating Demand" << red << darkRed << 3 << 1;
    QTest::newRow("water timer") << "waterTimerOn"
                                 << "Water Timer" << blue << darkBlue << 1 << 2;
    QTest::newRow("heating timer") << "heatTimerOn"
                                   << "Heating Timer" << blue << darkBlue << 2 << 2;
    QTest::newRow("boiler") << "card1Power2Control"
                            << "Boiler On" << blue << darkBlue << 3 << 2;
    QTest::newRow("pump") << "card1Power1Control"
                          << "Pump On" << blue << darkBlue << 4 << 2;
}

// Each lamp starts dark, stands left of its caption in its cell, and follows
// its own key only.
void tst_controlPage::lamps()
{
    QFETCH(QString, key);
    QFETCH(QString, caption);
    QFETCH(QColor, on);
    QFETCH(QColor, off);
    QFETCH(int, row);
    QFETCH(int, column);
    makePage();

    const QList<flashLED *> all = page->findChildren<flashLED *>();
    // A lamp added to the page needs its own row in the table, and this count makes the test fail
    // until the number is raised.
    QCOMPARE(all.size(), 7);
    // A lamp's object name is the store key it follows, so the same string finds the widget and
    // switches it.
    auto *lamp = page->findChild<flashLED *>(key);
    QVERIFY(lamp);
    QCOMPARE(lamp->size(), QSize(30, 30));
    QVERIFY(!lamp->isLit());
    QCOMPARE(lamp->colour(), off);

    QGridLayout *grid = nullptr;
    // The page holds more than one grid, so the right one is found by asking each for the lamp;
    // indexOf gives -1 where it is absent.
    for (QGridLayout *g : page->findChildren<QGridLayout *>()) {
        if (g->indexOf(lamp) >= 0)
            grid = g;
    }
    QVERIFY(grid);
    int r = 0, c = 0, rs = 0, cs = 0;
    grid->getItemPosition(grid->indexOf(lamp), &r, &c, &rs, &cs);
    QCOMPARE(r, row);
    QCOMPARE(c, 2 * column - 1);
    auto *label = qobject_cast<QLabel *>(grid->itemAtPosition(row, 2 * column)->widget());
    QVERIFY(label);
    QCOMPARE(label->text(), caption);

    // There is no wait after storing: the lamp has to change within the call, not at the next
    // refresh.
    store->store(key, true);
    QCOMPARE(lamp->colour(), on);
    // With one key true, the six other lamps must stay unlit, which catches a lamp tied to the
    // wrong key or to several.
    for (flashLED *other : all) {
        if (other != lamp)
            QVERIFY2(!other->isLit(), qPrintable(other->objectName()));
    }
    store->store(key, false);
    QCOMPARE(lamp->colour(), off);
    QVERIFY(!lamp->isLit());
}

void tst_controlPage::lampValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("lit");

    const QString k = QStringLiteral("card1Power1Control");
    QTest::newRow("bool true") << k << QVariant(true) << true;
    QTest::newRow("int 0") << k << QVariant(0) << false;
    QTest::newRow("int 2") << k << QVariant(2) << true;
    QTest::newRow("int -1") << k << QVariant(-1) << true;
    QTest::newRow("double 0") << k << QVariant(0.0) << false;
    // Fractions must light the lamp: 0.25, and -0.5 in the next row, would both become 0 if the
    // value were cut to an integer first.
    QTest::newRow("double 0.25") << k << QVariant(0.25) << true;
    QTest::newRow("float -0.5") << k << QVariant(-0.5f) << true;
    // NaN is unequal to zero, so a plain test for non-zero would light the lamp. It has to count
    // as off.
    QTest::newRow("NaN") << k << QVariant(std::nan("")) << false;
    QTest::newRow("text true") << k << QVariant(QStringLiteral("true")) << true;
    QTest::newRow("text false") << k << QVariant(QStringLiteral("false")) << false;
    QTest::newRow("text 0") << k << QVariant(QStringLiteral("0")) << false;
    QTest::newRow("text empty") << k << QVariant(QString()) << false;
    // Text lights the lamp unless it is empty, "0" or "false" in the rows above; "on" shows that
    // the word "true" is not required.
    QTest::newRow("text other") << k << QVariant(QStringLiteral("on")) << true;
    QTest::newRow("invalid") << k << QVariant() << false;
    // Keys are matched with their case: a value stored under a capital C leaves the pump lamp
    // dark.
    QTest::newRow("key in other case") << "Card1Power1Control" << QVariant(true) << false;
}

void tst_controlPage::lampValues()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(bool, lit);
    makePage();
    auto *pump = child<flashLED>("card1Power1Control");
    store->store(key, value);
    QCOMPARE(pump->isLit(), lit);
    QCOMPARE(pump->colour(), lit ? QColor(0, 0, 255) : QColor(0, 0, 10));
}

void tst_controlPage::overrideFalseAtStart()
{
    makePage();
    const QVariant stored = store->query(QStringLiteral("heatStatOverride"));
    // The type is checked before the value because an invalid QVariant also gives false from
    // toBool(). Only this line shows that false has really been stored by the time the page is up.
    QCOMPARE(stored.userType(), int(QMetaType::Bool));
    QCOMPARE(stored.toBool(), false);
    QVERIFY(!child<QCheckBox>("heatOvrChk")->isChecked());
    QCOMPARE(child<QCheckBox>("heatOvrChk")->text(), QStringLiteral("Override Thermostat"));
}

void tst_controlPage::overrideReleasedWhenScheduleOff()
{
    makePage();
    auto *box = child<QCheckBox>("heatOvrChk");
    // The heating timer has neither programme nor boost here, so its schedule is off. The click
    // still takes effect at once in the box and the store, and it is a later refresh that takes
    // both back.
    box->click();
    QVERIFY(box->isChecked());
    QCOMPARE(store->query(QStringLiteral("heatStatOverride")).toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(!box->isChecked(), 5000);
    QCOMPARE(store->query(QStringLiteral("heatStatOverride")).toBool(), false);
}

void tst_controlPage::overrideFollowsRemoteCommand()
{
    makePage();
    // Without this boost the schedule would be off, and a refresh could release the override while
    // the test is looking at it.
    heat->boost();
    QSignalSpy pressed(commands, &userCommands::changed);
    QVERIFY(pressed.isValid());
    commands->setOverride(true);
    QVERIFY(child<QCheckBox>("heatOvrChk")->isChecked());
    QCOMPARE(store->query(QStringLiteral("heatStatOverride")).toBool(), true);
    QCOMPARE(pressed.count(), 1);
    // Setting the override to the value it already has must not emit changed() again, so the count
    // stays at 1. The unknown service further down is refused with false and emits nothing either.
    commands->setOverride(true);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(commands->state().value(QStringLiteral("override")).toBool(), true);
    QCOMPARE(commands->boost(QStringLiteral("garage")), false);
    QCOMPARE(pressed.count(), 1);
}

void tst_controlPage::overrideKeptWhileScheduleOn()
{
    makePage();
    heat->boost();
    auto *box = child<QCheckBox>("heatOvrChk");
    box->click();
    // Two refreshes with the schedule on leave it set.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("heatInfo")->text(), QStringLiteral("Boost until  1:00pm"), 5000);
    // The text awaited above can only come from a refresh, since the boost was made on the timer
    // after the page was built. qWait keeps the event loop running, so the page goes on refreshing
    // meanwhile; a plain sleep would stop that and prove nothing.
    QTest::qWait(1200);
    QVERIFY(box->isChecked());
    QCOMPARE(store->query(QStringLiteral("heatStatOverride")).toBool(), true);
}

void tst_controlPage::buttonsActOnTheirTimer_data()
{
    // The expected texts keep the timer's padding: the hour fills two places, so "until" is
    // followed by two spaces before 1:00pm but by one before 12:00pm.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("heatText");
    QTest::addColumn<QString>("waterText");

    // With no programme an advance runs for a day.
    QTest::newRow("heating boost") << "heatBoostBtn"
                                   << "Boost until  1:00pm"
                                   << "Off";
    QTest::newRow("water boost") << "waterBoostBtn"
                                 << "Off"
                                 << "Boost until  1:00pm";
    QTest::newRow("heating advance") << "heatAdvanceBtn"
                                     << "Advanced until 12:00pm"
                                     << "Off";
    QTest::newRow("water advance") << "waterAdvanceBtn"
                                   << "Off"
                                   << "Advanced until 12:00pm";
}

void tst_controlPage::buttonsActOnTheirTimer()
{
    QFETCH(QString, button);
    QFETCH(QString, heatText);
    QFETCH(QString, waterText);
    makePage();
    auto *pressed = page->findChild<QPushButton *>(button);
    QVERIFY(pressed);
    // click() works though the page is never shown, where a mouse event would need a visible
    // widget. The timers are read straight afterwards, so a button wired to the wrong timer fails
    // before any label is looked at.
    pressed->click();
    QCOMPARE(heat->operationText(), heatText);
    QCOMPARE(water->operationText(), waterText);
    // The boxes show it at the next refresh.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("heatInfo")->text(), heatText, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("waterInfo")->text(), waterText, 5000);
}

void tst_controlPage::infoStartsWithTimerText()
{
    // Boosting before makePage means the texts below must come from the page's construction. They
    // are compared without a wait, so a page that filled its labels only at the first refresh
    // would fail.
    water->boost();
    makePage();
    QCOMPARE(child<QLabel>("waterInfo")->text(), QStringLiteral("Boost until  1:00pm"));
    QCOMPARE(child<QLabel>("heatInfo")->text(), QStringLiteral("Off"));
    QCOMPARE(child<QLabel>("heatInfo")->maximumHeight(), 50);
    QCOMPARE(child<QPushButton>("heatBoostBtn")->text(), QStringLiteral("Boost"));
    QCOMPARE(child<QPushButton>("waterAdvanceBtn")->text(), QStringLiteral("Advance"));
    // A boost running before the page was made (restored at start) shows at once.
    QVERIFY(child<QPushButton>("waterBoostBtn")->isChecked());
    // The page has not been shown, so isVisible() would be false for every child.
    // isVisibleTo(page) asks whether the button would appear if the page did.
    QVERIFY(child<QPushButton>("waterCancelBtn")->isVisibleTo(page));
}

// The valve's manual test is told beside the lamps while its alarm is active,
// also when the page is built during one.
void tst_controlPage::valveManualShown()
{
    store->store(QStringLiteral("alarmValveManual"), true);
    makePage();
    page->show();
    auto *label = page->findChild<QLabel *>(QStringLiteral("valveManual"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Valve in manual test"));
    QVERIFY(label->isVisible());
    // Clearing the stored value hides the label within the call, so this too follows the store and
    // not the refresh.
    store->store(QStringLiteral("alarmValveManual"), false);
    QVERIFY(!label->isVisible());
}

// Off unless configured; then below each box's text, and in the store for telemetry.
void tst_controlPage::nextSwitchLine()
{
    makePage();
    QVERIFY(!child<QLabel>("heatNext")->isVisibleTo(page));
    // While the line is switched off nothing is stored under its key, so a reader of the store
    // finds no value, not an old or empty text.
    QVERIFY(!store->queryElement(QStringLiteral("heatNext")).value.isValid());

    water->boost();
    // Switching the line on fills the labels and the store at once. Heating has no programme and
    // no boost, hence "Off"; the boosted water ends an hour after noon. This text has one space
    // before 1:00pm, unlike the padded one in the box above it.
    page->showNextSwitch(true);
    QVERIFY(child<QLabel>("heatNext")->isVisibleTo(page));
    QCOMPARE(child<QLabel>("heatNext")->text(), QStringLiteral("Off"));
    QCOMPARE(child<QLabel>("waterNext")->text(), QStringLiteral("On until 1:00pm"));
    QCOMPARE(store->queryElement(QStringLiteral("waterNext")).value.toString(), QStringLiteral("On until 1:00pm"));
    QCOMPARE(store->queryElement(QStringLiteral("heatNext")).value.toString(), QStringLiteral("Off"));
    // Today's text stays as it was, on its own line above.
    QCOMPARE(child<QLabel>("waterInfo")->text(), QStringLiteral("Boost until  1:00pm"));
    for (const char *box : { "heat", "water" }) {
        QLabel *info = child<QLabel>(qPrintable(QLatin1String(box) + QLatin1String("Info")));
        QLabel *next = child<QLabel>(qPrintable(QLatin1String(box) + QLatin1String("Next")));
        auto *grid = qobject_cast<QGridLayout *>(info->parentWidget()->layout());
        QVERIFY(grid && grid->indexOf(next) >= 0);
        int infoRow = 0, nextRow = 0, column = 0, span = 0;
        // Only the row matters: column and span just take the other results, and span is passed
        // twice because neither span is used.
        grid->getItemPosition(grid->indexOf(info), &infoRow, &column, &span, &span);
        grid->getItemPosition(grid->indexOf(next), &nextRow, &column, &span, &span);
        QCOMPARE(nextRow, infoRow + 1);
    }
    // A press shows at the next refresh, and reaches the store.
    heat->boost();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("heatNext")->text(), QStringLiteral("On until 1:00pm"), 5000);
    QCOMPARE(store->queryElement(QStringLiteral("heatNext")).value.toString(), QStringLiteral("On until 1:00pm"));
}

void tst_controlPage::timesFollowTheClock_data()
{
    QTest::addColumn<bool>("clock24");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("holidayEnd"); // as the holiday picker first offers it
    // The 12-hour texts exactly as the timers write them; 24-hour on the screen only.
    QTest::newRow("12 hours") << false << "Boost until  1:00pm" << "On until 1:00pm" << "12:00pm";
    // The 24-hour text needs no padding here: the boost from 12:00 ends at 13:00, with a single
    // space before it.
    QTest::newRow("24 hours") << true << "Boost until 13:00" << "On until 13:00" << "12:00";
}

// <screen><clock24> sets the boxes' texts; the store keeps the timers' own
// text for telemetry and remote control whichever the screen shows.
void tst_controlPage::timesFollowTheClock()
{
    QFETCH(bool, clock24);
    QFETCH(QString, info);
    QFETCH(QString, next);
    QFETCH(QString, holidayEnd);
    water->boost();
    makePage(true);
    page->showNextSwitch(true);
    // The clock form is changed after the page has already written its texts, so setClock24 has to
    // rewrite the labels itself.
    page->setClock24(clock24);
    QCOMPARE(child<QLabel>("waterInfo")->text(), info);
    QCOMPARE(child<QLabel>("waterNext")->text(), next);
    QCOMPARE(store->queryElement(QStringLiteral("waterNext")).value.toString(), QStringLiteral("On until 1:00pm"));
    // And at every refresh after.
    heat->boost();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("heatInfo")->text(), info, 5000);
    QCOMPARE(child<QLabel>("heatNext")->text(), next);
    page->show();
    tap(child<QPushButton>("heatModeBtn"));
    auto *chooser = page->findChild<modeChooser *>();
    QVERIFY(chooser);
    tap(chooser->findChild<QPushButton *>(QStringLiteral("modeHoliday")));
    // The chooser is opened only after setClock24, so this shows that the page passes its clock
    // form on to the dialog.
    QCOMPARE(chooser->findChild<QLabel *>(QStringLiteral("holidayTime"))->text(), holidayEnd);
}

// A running boost lights its button, which then adds an hour up to three, and
// one tap on Cancel beside it ends the boost; the other box is untouched. A
// boost ended from elsewhere shows at the next refresh.
void tst_controlPage::boostSeenAndCancelled_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("service");
    QTest::newRow("heating") << "heat"
                             << "heating";
    QTest::newRow("hot water") << "water"
                               << "water";
}

void tst_controlPage::boostSeenAndCancelled()
{
    QFETCH(QString, box);
    QFETCH(QString, service);
    makePage();
    page->show();
    auto *boost = page->findChild<QPushButton *>(box + QStringLiteral("BoostBtn"));
    auto *cancel = page->findChild<QPushButton *>(box + QStringLiteral("CancelBtn"));
    auto *info = page->findChild<QLabel *>(box + QStringLiteral("Info"));
    timer *boosted = commands->service(service);
    // The timer of the other box is kept to show, after Cancel, that it has not been switched on
    // by mistake.
    timer *other = boosted == heat ? water : heat;
    QVERIFY(boost && cancel && info);
    QVERIFY(!cancel->isVisible());
    QVERIFY(!boost->isChecked());

    // Presses on the page itself show at once, so no wait is used until the boost is started
    // through the commands near the end.
    QTest::mouseClick(boost, Qt::LeftButton);
    QVERIFY(boosted->isOn());
    QVERIFY(boost->isChecked());
    QCOMPARE(boost->text(), QStringLiteral("+1 h"));
    QVERIFY(cancel->isVisible());
    QCOMPARE(info->text(), QStringLiteral("Boost until  1:00pm"));
    // Each press adds an hour to the end already set: 1:00pm, 2:00pm, then 3:00pm, three hours
    // after the fixed noon.
    QTest::mouseClick(boost, Qt::LeftButton);
    QCOMPARE(info->text(), QStringLiteral("Boost until  2:00pm"));
    QTest::mouseClick(boost, Qt::LeftButton);
    QCOMPARE(info->text(), QStringLiteral("Boost until  3:00pm"));
    // At three hours a further press would cancel: that is Cancel's job.
    QVERIFY(!boost->isEnabled());

    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(!boosted->isOn());
    QVERIFY(!other->isOn());
    QCOMPARE(info->text(), QStringLiteral("Off"));
    QVERIFY(!cancel->isVisible());
    QVERIFY(!boost->isChecked());
    QVERIFY(boost->isEnabled());
    QCOMPARE(boost->text(), QStringLiteral("Boost"));

    // These calls go past the page's own buttons, so the page learns of them only at a refresh and
    // the result is waited for.
    QVERIFY(commands->boost(service));
    QTRY_VERIFY_WITH_TIMEOUT(cancel->isVisible(), 3000);
    QVERIFY(commands->cancelBoost(service));
    QTRY_VERIFY_WITH_TIMEOUT(!cancel->isVisible(), 3000);
    QVERIFY(!boosted->isOn());
}

// While a protection holds the boiler off, the Heating box says so where it
// would say when the heating ends; the store keeps the next switching point.
void tst_controlPage::heldOffSaysSo_data()
{
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<bool>("nextShown");
    QTest::addColumn<QString>("text");
    QTest::newRow("low pressure") << "LowPressure" << true << "Boiler held off: low pressure";
    QTest::newRow("no circulation") << "NoCirculation" << true << "Boiler held off: no circulation";
    // With the next-switch line turned off the label is normally hidden, but the reason for
    // holding off must still appear in it.
    QTest::newRow("without next line") << "LowPressure" << false << "Boiler held off: low pressure";
}

void tst_controlPage::heldOffSaysSo()
{
    QFETCH(QString, alarm);
    QFETCH(bool, nextShown);
    QFETCH(QString, text);
    makePage();
    page->show();
    // The boost gives the heating an end to show, so the line has a text that the reason replaces
    // and that must come back afterwards.
    heat->boost();
    page->showNextSwitch(nextShown);
    QLabel *line = child<QLabel>("heatNext");
    // The alarm's own text is "held", which is not what the box shows: the page words the reason
    // by which alarm is active.
    store->alarms().raise(alarm, QStringLiteral("held"));
    QTRY_COMPARE(line->text(), text);
    QVERIFY(line->isVisible());
    if (nextShown)
        QCOMPARE(store->query(QStringLiteral("heatNext")).toString(), QStringLiteral("On until 1:00pm"));
    // Once the alarm is cleared the line returns to what it was before: the end of the boost, or
    // hidden if the next switch is not shown.
    store->alarms().clear(alarm);
    if (nextShown)
        QTRY_COMPARE(line->text(), QStringLiteral("On until 1:00pm"));
    else
        QTRY_VERIFY(!line->isVisible());
}

void tst_controlPage::modeChosenByTaps_data()
{
    QTest::addColumn<bool>("modes");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("title"); // of the box
    QTest::addColumn<QString>("choice"); // the chooser's button; empty: none
    QTest::addColumn<QString>("mode"); // the service's mode after it
    QTest::addColumn<QString>("info");

    // Without modes the title stays plain "Heating", with no mode after it, although the timer
    // itself still reports auto.
    QTest::newRow("no modes: the page as it was") << false << "heat"
                                                  << "heating"
                                                  << "Heating"
                                                  << ""
                                                  << "auto"
                                                  << "Off";
    QTest::newRow("heating, as it starts") << true << "heat"
                                           << "heating"
                                           << "Heating - Auto"
                                           << ""
                                           << "auto"
                                           << "Off";
    // In a fixed mode the box has a second line that tells why Boost and Advance are disabled.
    QTest::newRow("heating off") << true << "heat"
                                 << "heating"
                                 << "Heating - Off"
                                 << "modeOff"
                                 << "off"
                                 << "Off until set back to Auto\nBoost and Advance work in Auto";
    QTest::newRow("hot water on") << true << "water"
                                  << "water"
                                  << "Hot Water - On"
                                  << "modeOn"
                                  << "on"
                                  << "On until set back to Auto\nBoost and Advance work in Auto";
    QTest::newRow("hot water back to auto") << true << "water"
                                            << "water"
                                            << "Hot Water - Auto"
                                            << "modeAuto"
                                            << "auto"
                                            << "Off";
}

// One tap on the box's mode button, one on the mode: the box says which at a
// glance, and Boost and Advance wait for Auto.
void tst_controlPage::modeChosenByTaps()
{
    QFETCH(bool, modes);
    QFETCH(QString, box);
    QFETCH(QString, service);
    QFETCH(QString, title);
    QFETCH(QString, choice);
    QFETCH(QString, mode);
    QFETCH(QString, info);
    makePage(modes);
    page->show();
    timer *chosen = commands->service(service);
    timer *other = chosen == heat ? water : heat;
    // A service starts in auto, so a tap on Auto would change nothing. This row first sets On by
    // command, and the taps then have something to undo.
    if (QTest::currentDataTag() == QByteArrayLiteral("hot water back to auto"))
        QCOMPARE(commands->setMode(service, channelMode(channelMode::on)), QString());
    auto *modeButton = page->findChild<QPushButton *>(box + QStringLiteral("ModeBtn"));
    auto *boost = page->findChild<QPushButton *>(box + QStringLiteral("BoostBtn"));
    auto *advance = page->findChild<QPushButton *>(box + QStringLiteral("AdvanceBtn"));
    QVERIFY(modeButton && boost && advance);
    QCOMPARE(modeButton->isVisible(), modes);
    if (!choice.isEmpty()) {
        tap(modeButton);
        auto *chooser = page->findChild<modeChooser *>();
        QVERIFY(chooser);
        QVERIFY(chooser->isVisible());
        tap(chooser->findChild<QPushButton *>(choice));
        QVERIFY(!chooser->isVisible());
        // The whole change takes two taps, one to open the chooser and one on the mode; an added
        // confirmation step would fail here.
        QCOMPARE(taps, 2);
    }
    QCOMPARE(chosen->mode().name(), mode);
    QCOMPARE(other->mode().name(), QStringLiteral("auto"));
    // The title is read as a property of the box around the button, which spares the test from
    // knowing the box's class.
    QCOMPARE(boost->parentWidget()->property("title").toString(), title);
    QCOMPARE(page->findChild<QLabel *>(box + QStringLiteral("Info"))->text(), info);
    if (modes)
        QCOMPARE(modeButton->text(), channelMode::titleOf(chosen->mode().mode()));
    // Boost and Advance are enabled in auto and in no other mode tried here, and this holds with
    // modes switched off as well.
    const bool automatic = mode == QLatin1String("auto");
    QCOMPARE(boost->isEnabled(), automatic);
    QCOMPARE(advance->isEnabled(), automatic);
    // The mode is stored for others to read only when modes are enabled; otherwise the key must be
    // missing altogether.
    if (modes)
        QCOMPARE(store->query(box + QStringLiteral("Mode")).toString(), mode);
    else
        QVERIFY(!store->query(QStringLiteral("heatMode")).isValid());
}

// Away from Friday evening to Sunday evening, heating and hot water alike, in
// four taps on the real widgets: the mode button, Holiday, a day on, Start.
void tst_controlPage::holidayForTheWeekend()
{
    QDateTime now(QDate(2026, 12, 18), QTime(18, 5));
    // The timers from init have a fixed clock, so they are replaced by ones that read now by
    // reference, and a later assignment to now moves both. This must come before makePage, which
    // passes the pointers on.
    delete heat;
    delete water;
    water = new timer(store, QStringLiteral("waterTimer"), QString(), nullptr, [&now]() { return now; });
    heat = new timer(store, QStringLiteral("heatTimer"), QString(), nullptr, [&now]() { return now; });
    makePage(true);
    page->show();
    // An installation with frost protection: the choices say it stays on.
    store->store(QStringLiteral("frostActive"), false);
    tap(child<QPushButton>("heatModeBtn"));
    auto *chooser = page->findChild<modeChooser *>();
    QVERIFY(chooser);
    // The frost key was stored as false, yet the choice mentions the protection: the text depends
    // on the key being there, not on frost being active at the moment.
    QCOMPARE(chooser->findChild<QPushButton *>(QStringLiteral("modeOff"))->text(),
        QStringLiteral("Off\nuntil Auto, frost protection on"));
    tap(chooser->findChild<QPushButton *>(QStringLiteral("modeHoliday")));
    auto *day = chooser->findChild<QLabel *>(QStringLiteral("holidayDay"));
    auto *time = chooser->findChild<QLabel *>(QStringLiteral("holidayTime"));
    QVERIFY(day && time);
    // First offered: tomorrow at the next full hour.
    QCOMPARE(day->text(), QStringLiteral("Sat 19 Dec 2026"));
    // The clock says 18:05, so the next full hour is 19:00, and the day offered is one after
    // Friday the 18th.
    QCOMPARE(time->text(), QStringLiteral("7:00pm"));
    // Every control of the picker is finger sized.
    for (QPushButton *button : chooser->findChildren<QPushButton *>()) {
        if (button->isVisible())
            QVERIFY2(button->width() >= 44 && button->height() >= 44, qPrintable(button->objectName()));
    }
    // The holiday covers the other service too unless this is switched off, which is how one Start
    // sends both timers away.
    QVERIFY(chooser->findChild<QPushButton *>(QStringLiteral("holidayAlsoOther"))->isChecked());
    tap(chooser->findChild<QPushButton *>(QStringLiteral("holidayDayUp")));
    QCOMPARE(day->text(), QStringLiteral("Sun 20 Dec 2026"));
    tap(chooser->findChild<QPushButton *>(QStringLiteral("holidayStart")));
    QVERIFY(!chooser->isVisible());
    QCOMPARE(taps, 4);

    for (timer *t : { heat, water }) {
        QCOMPARE(t->mode().mode(), channelMode::holiday);
        // The end is given as wall-clock time to the minute, with no zone: Sunday the 20th at
        // 19:00.
        QCOMPARE(t->mode().untilText(), QStringLiteral("2026-12-20T19:00"));
        QVERIFY(!t->isOn());
    }
    QCOMPARE(child<QLabel>("heatInfo")->text(),
        QStringLiteral("Holiday until Sun 20 Dec 7:00pm\nBoost and Advance work in Auto"));
    QCOMPARE(child<QPushButton>("waterModeBtn")->text(), QStringLiteral("Holiday"));
    QCOMPARE(store->query(QStringLiteral("waterHolidayUntil")).toString(), QStringLiteral("2026-12-20T19:00"));

    // The end cannot be stepped into the past: from the offer, two days back
    // stops at Friday, still ahead.
    tap(child<QPushButton>("waterModeBtn"));
    // The first chooser may still be a child of the page, and findChild could return that one. The
    // last in the list is the one just opened.
    chooser = page->findChildren<modeChooser *>().last();
    tap(chooser->findChild<QPushButton *>(QStringLiteral("modeHoliday")));
    tap(chooser->findChild<QPushButton *>(QStringLiteral("holidayDayDown")));
    tap(chooser->findChild<QPushButton *>(QStringLiteral("holidayDayDown")));
    // The picker holds the digits seen on the screen as a UTC time. Comparing with a local
    // QDateTime would make the result depend on the time zone of the machine.
    QCOMPARE(chooser->holidayEnd(), QDateTime(QDate(2026, 12, 18), QTime(19, 0), Qt::UTC));
    // Time moves in half hours: the first tap goes from 19:00 to 18:30. The second would reach
    // 18:00, which is before the clock's 18:05, so the end stays at 18:30. The button must remain
    // enabled, or the second tap would fail.
    tap(chooser->findChild<QPushButton *>(QStringLiteral("holidayTimeDown")));
    tap(chooser->findChild<QPushButton *>(QStringLiteral("holidayTimeDown")));
    QCOMPARE(chooser->holidayEnd(), QDateTime(QDate(2026, 12, 18), QTime(18, 30), Qt::UTC));
    // Only the hot water comes home early.
    tap(chooser->findChild<QPushButton *>(QStringLiteral("holidayAlsoOther")));
    tap(chooser->findChild<QPushButton *>(QStringLiteral("holidayStart")));
    QCOMPARE(water->mode().untilText(), QStringLiteral("2026-12-18T18:30"));
    QCOMPARE(heat->mode().untilText(), QStringLiteral("2026-12-20T19:00"));

    // The end comes: the programme again, the box in Auto at the next refresh.
    now = QDateTime(QDate(2026, 12, 18), QTime(18, 30));
    // The clock now stands exactly on the end, so the holiday is over at 18:30 itself and not a
    // minute later. Nothing announces the new time, so the page finds out at a refresh.
    QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>("waterModeBtn")->text(), QStringLiteral("Auto"), 3000);
    QVERIFY(child<QPushButton>("waterBoostBtn")->isEnabled());
    QCOMPARE(store->query(QStringLiteral("waterMode")).toString(), QStringLiteral("auto"));
}

// The picker writes the end as the rest of the screen writes times.
void tst_controlPage::holidayEndInTheScreensTimeForm()
{
    makePage(true);
    page->setClock24(true);
    page->show();
    tap(child<QPushButton>("waterModeBtn"));
    auto *chooser = page->findChild<modeChooser *>();
    QVERIFY(chooser);
    // Nothing claims a frost protection the installation does not have.
    QCOMPARE(chooser->findChild<QPushButton *>(QStringLiteral("modeHoliday"))->text(),
        QStringLiteral("Holiday\noff until a day and time"));
    tap(chooser->findChild<QPushButton *>(QStringLiteral("modeHoliday")));
    // At exactly 12:00 the full hour offered is 12:00 itself, not 13:00; the weekend test at 18:05
    // shows the rounding up. One step up then adds half an hour.
    QCOMPARE(chooser->findChild<QLabel *>(QStringLiteral("holidayTime"))->text(), QStringLiteral("12:00"));
    tap(chooser->findChild<QPushButton *>(QStringLiteral("holidayTimeUp")));
    QCOMPARE(chooser->findChild<QLabel *>(QStringLiteral("holidayTime"))->text(), QStringLiteral("12:30"));
    tap(chooser->findChild<QPushButton *>(QStringLiteral("holidayStart")));
    // The offered day is the one after the fixed 4 March, so without touching the day the holiday
    // ends on Thursday the 5th. The box shows it as soon as Start is tapped, in the 24-hour form.
    QCOMPARE(child<QLabel>("waterInfo")->text(),
        QStringLiteral("Holiday until Thu 5 Mar 12:30\nBoost and Advance work in Auto"));
}

QTEST_MAIN(tst_controlPage)
#include "tst_controlPage.moc"
