/*
 * Exercises the Service tab of the main window: which panels it holds, how the PIN locks and
 * unlocks it, and how the clock is set from it. Most window tests go through assembledWindow,
 * which writes a small config.xml, lets the event loop object configure the program from it and
 * opens the last tab; they then click keys by object name and read back labels, visibility and the
 * captured log. The wait rules for wrong PINs are tested on a serviceLock alone, with a clock the
 * test moves by hand. Results that arrive through the event loop are awaited with the QTRY macros,
 * so their order after the click matters.
 */
#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include "alarmRegistry.h"
#include "captureDebugClient.h"
#include "clockPanel.h"
#include "datastore.h"
#include "debugComponent.h"
#include "eventLoop.h"
#include "instrument.h"
#include "mainWindow.h"
#include "serviceLock.h"
#include "timer.h"
#include "touchScreen.h"
#include "valvePanel.h"

// What the householder's service tab holds after assembly: one tab per
// instrument with a panel, in the order the configuration names them.
class tst_servicePage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls a slot named with _data first and then runs its partner once for each row, so
    // the two names must stay in step.
    void tabs_data();
    void tabs();
    void lockedBehindPin_data();
    void lockedBehindPin();
    void keypadUnlocks_data();
    void keypadUnlocks();
    void locksAgainWithoutTouch();
    void wrongPinsWait();
    void clockSetByHand_data();
    void clockSetByHand();
    void clockPanelFits();
};

namespace
{

// Hashes of 1234 as crypt(3) writes them.
const QByteArray yescrypt1234 = "$y$j9T$LYX2MbPneJxmOs23Cz8gu.$J0nNan7.wLi6ljOtdeSM2bV9BpCuMmDJi.tFwpjpCw6";
const QByteArray sha512of1234
    = "$6$09t27F4FEC.93LnW$pq21BEl1Y8ZsIbVeXU77755ADzsOuebMyn06MonHzc1KtYbEo.AFvMsELvi2GunOVxg"
      "/vgCPRFfO5XFFsoIsw.";

// The window as the program assembles it from a config.xml holding `screen`,
// with the valve's panel on the Service tab, shown with that tab open.
struct assembledWindow {
    explicit assembledWindow(const QByteArray &screen)
        : water(&store, QStringLiteral("waterTimer"), QString()),
          heat(&store, QStringLiteral("heatTimer"), QString()),
          window(&store, &water, &heat),
          assembler(&store, &root, &window, &water, &heat)
    {
        // The log client goes in before configureSystem(), so that messages written during
        // configuration, such as the one about an unusable PIN, are captured too.
        root.registerWithClient(&log);
        window.addServiceGui(panel, QStringLiteral("Valve"));
        QFile config(dir.filePath(QStringLiteral("config.xml")));
        if (config.open(QIODevice::WriteOnly))
            config.write("<telemetrydevice>" + screen + "</telemetrydevice>");
        config.close();
        // If the file could not be written, the result shows up here; a test that depends on its
        // configuration should look at this flag first.
        configured = assembler.configureSystem(config.fileName());
        auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabs"));
        // The Service tab is taken to be the last one; a tab added after it would make these tests
        // open the wrong page.
        tabs->setCurrentIndex(tabs->count() - 1);
        window.show();
    }

    // Looked up afresh at each call and null when there is no such widget, which padShown() treats
    // as not shown.
    QWidget *pad() const { return window.findChild<QWidget *>(QStringLiteral("pinPad")); }
    bool padShown() const { return pad() && pad()->isVisible(); }
    QString message() const
    {
        auto *label = window.findChild<QLabel *>(QStringLiteral("pinMessage"));
        return label ? label->text() : QString();
    }
    // Presses the keys of `pin`, then Enter.
    void type(const QByteArray &pin)
    {
        // A char argument is inserted as the character itself, so '1' gives pinKey1 and not a
        // number code.
        for (char digit : pin)
            QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("pinKey%1").arg(digit)), Qt::LeftButton);
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("pinEnter")), Qt::LeftButton);
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The store and the timers must exist before the window and the assembler that take
    // pointers to them, and must outlive both.
    QTemporaryDir dir;
    datastore store;
    debugComponent root;
    captureDebugClient log;
    timer water;
    timer heat;
    valvePanel *panel = new valvePanel();
    mainWindow window;
    eventLoop assembler;
    bool configured = false;
};

} // namespace

void tst_servicePage::tabs_data()
{
    QTest::addColumn<QStringList>("elements"); // each instrument's element; a leading '-' means no panel
    QTest::addColumn<QStringList>("titles");

    QTest::newRow("no instruments") << QStringList() << QStringList();
    QTest::newRow("only panel-less") << QStringList({ "-<instrument><name>Sensors</name></instrument>" })
                                     << QStringList();
    // The middle element has no panel, so it leaves no gap: Boiler Card gets tab 0 and Valve tab
    // 1.
    QTest::newRow("in configuration order, panel-less skipped") << QStringList(
        { "<instrument><name>Boiler Card</name></instrument>", "-<instrument><name>BME</name></instrument>",
            "<instrument><name>Valve</name></instrument>" }) << QStringList({ "Boiler Card", "Valve" });
    // Equal titles are neither merged nor numbered; two instruments give two tabs.
    QTest::newRow("no name key gives the class default twice")
        << QStringList({ "<instrument/>", "<instrument/>" }) << QStringList({ "Instrument", "Instrument" });
    // Reading ends at active false, so the second name never replaces the first, yet the panel
    // still gets its tab.
    QTest::newRow("stopped early at active false")
        << QStringList({ "<instrument><name>Card</name><active>false</active><name>Later</name></instrument>" })
        << QStringList({ "Card" });
}

void tst_servicePage::tabs()
{
    QFETCH(QStringList, elements);
    QFETCH(QStringList, titles);

    datastore store;
    debugComponent root;
    timer water(&store, QStringLiteral("waterTimer"), QString());
    timer heat(&store, QStringLiteral("heatTimer"), QString());
    mainWindow window(&store, &water, &heat);
    eventLoop assembler(&store, &root, &window, &water, &heat);
    // The timers come first and have no panel.
    assembler.addInstrument(QDomElement(), &water);
    assembler.addInstrument(QDomElement(), &heat);

    std::vector<std::unique_ptr<instrument>> made;
    // Taken by value, because the '-' marker has to be cut off before the text is parsed as XML.
    for (QString text : elements) {
        const bool panel = !text.startsWith(QLatin1Char('-'));
        if (!panel)
            text.remove(0, 1);
        QDomDocument doc;
        QVERIFY(doc.setContent(text));
        made.push_back(std::make_unique<instrument>(&store, nullptr));
        // The panel has to be in place before addInstrument(), which is where the tab is expected
        // to come from.
        if (panel)
            made.back()->control = new QWidget();
        assembler.addInstrument(doc.documentElement(), made.back().get());
    }

    auto *service = window.findChild<QTabWidget *>(QStringLiteral("servicePanels"));
    QVERIFY(service);
    QStringList shown;
    for (int i = 0; i < service->count(); ++i)
        shown << service->tabText(i);
    QCOMPARE(shown, titles);
    // Two counters: i walks over all instruments, panel only over those with a widget. With panels
    // on the first and third of three, made[0] is compared with tab 0 and made[2] with tab 1.
    for (int i = 0, panel = 0; i < int(made.size()); ++i) {
        if (made[i]->control)
            QCOMPARE(service->widget(panel++), made[i]->control);
    }
}

void tst_servicePage::lockedBehindPin_data()
{
    QTest::addColumn<QByteArray>("screen");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("keys"); // the keypad takes a PIN

    // Without a servicepin element there is no lock at all; the last row shows that an element
    // which is present but empty locks the tab instead.
    QTest::newRow("no PIN: open") << QByteArray("<screen/>") << false << false;
    QTest::newRow("yescrypt hash") << "<screen><servicepin>" + yescrypt1234 + "</servicepin></screen>" << true << true;
    // White space around the hash, as an indented config file would have it, must not spoil it.
    QTest::newRow("SHA-512 hash, spaces around")
        << "<screen><servicepin>\n  " + sha512of1234 + "\n</servicepin></screen>" << true << true;
    // A damaged hash never opens the tab, to no PIN.
    QTest::newRow("damaged hash") << "<screen><servicepin>" + yescrypt1234.left(50) + "</servicepin></screen>" << true
                                  << false;
    QTest::newRow("empty") << QByteArray("<screen><servicepin></servicepin></screen>") << true << false;
}

void tst_servicePage::lockedBehindPin()
{
    QFETCH(QByteArray, screen);
    QFETCH(bool, locked);
    QFETCH(bool, keys);
    assembledWindow w(screen);
    QVERIFY(w.configured);
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // Exactly one of the two is visible: the valve's panel when open, the keypad when locked.
    QCOMPARE(w.panel->onScreen(), !locked);
    QCOMPARE(w.padShown(), locked);
    // The key is looked up only when locked, since an open tab need not have a keypad and the
    // result is dereferenced without a check.
    if (locked)
        QCOMPARE(w.window.findChild<QPushButton *>(QStringLiteral("pinKey1"))->isEnabled(), keys);
    // The damaged and the empty hash both come through here, so either reason satisfies the check.
    if (locked && !keys)
        QVERIFY(w.log.contains(QStringLiteral("Service PIN not usable (the hash is cut short or damaged; make one "
                                              "with hestavar --hash-pin): the Service tab stays locked"))
            || w.log.contains(
                QStringLiteral("Service PIN not usable (the hash is empty): the Service tab stays locked")));
}

void tst_servicePage::keypadUnlocks_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("opens");
    QTest::newRow("right PIN") << QByteArray("1234") << true;
    QTest::newRow("wrong PIN") << QByteArray("4321") << false;
    // Together with the next row this rules out a comparison that stops at the shorter of the two
    // PINs.
    QTest::newRow("right PIN and a digit more") << QByteArray("12345") << false;
    QTest::newRow("the start of it") << QByteArray("123") << false;
}

void tst_servicePage::keypadUnlocks()
{
    QFETCH(QByteArray, typed);
    QFETCH(bool, opens);
    assembledWindow w("<screen><servicepin>" + yescrypt1234 + "</servicepin></screen>");
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // Set up before typing, so that the count of 0 for a wrong PIN also rules out a panel that
    // appeared briefly and went away again.
    QSignalSpy onScreen(w.panel, &valvePanel::onScreenChanged);
    QVERIFY(onScreen.isValid());
    w.type(typed);
    if (opens) {
        // The answer to a PIN does not have to be there when Enter returns, so the test keeps
        // processing events until the panel appears.
        QTRY_VERIFY(w.panel->onScreen());
        QVERIFY(!w.padShown());
        QVERIFY(w.log.contains(QStringLiteral("Service tab unlocked")));
    } else {
        QTRY_COMPARE(w.message(), QStringLiteral("Wrong PIN"));
        QVERIFY(w.padShown());
        QVERIFY(!w.panel->onScreen());
        QCOMPARE(onScreen.count(), 0);
    }
    // What was typed is never logged.
    for (const QString &line : w.log.texts())
        QVERIFY2(!line.contains(QString::fromLatin1(typed)), qPrintable(line));
}

// The open tab locks again after <servicelock> without a touch; touches on it
// keep it open. Locked, the valve's panel is off the screen, which ends its
// manual test.
void tst_servicePage::locksAgainWithoutTouch()
{
    // The lock time is in milliseconds here: 600 ms without a touch.
    assembledWindow w("<screen><servicepin>" + yescrypt1234 + "</servicepin><servicelock>600</servicelock></screen>");
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.type("1234");
    QTRY_VERIFY(w.panel->onScreen());
    // Six rounds of 200 ms make 1200 ms, twice the lock time, so the tab can still be open only if
    // the clicks restart the countdown.
    for (int i = 0; i < 6; ++i) {
        QTest::qWait(200);
        QTest::mouseClick(w.panel, Qt::LeftButton);
    }
    QVERIFY2(w.panel->onScreen(), "touched every 200 ms and still locked after 600 ms");
    // Created after the unlocking, so the single signal expected below is the one from locking,
    // with false as its argument.
    QSignalSpy onScreen(w.panel, &valvePanel::onScreenChanged);
    QVERIFY(onScreen.isValid());
    QTRY_VERIFY_WITH_TIMEOUT(w.padShown(), 3000);
    QVERIFY(!w.panel->onScreen());
    QCOMPARE(onScreen.count(), 1);
    QCOMPARE(onScreen.at(0).at(0).toBool(), false);
    // The log gives whole seconds, so 600 ms reads as 1 s.
    QVERIFY(w.log.contains(QStringLiteral("Service tab locked after 1 s without a touch")));
}

// Wrong PINs: three free, then the keypad waits 30 s, 60 s, ... and takes
// nothing meanwhile; logged when it starts and when the keypad waits, never the
// PIN; forgotten after an hour without one.
void tst_servicePage::wrongPinsWait()
{
    qint64 now = 1000;
    debugComponent component;
    captureDebugClient log;
    component.registerWithClient(&log);
    // The lock asks this function for the time. It captures now by reference, so adding to now
    // moves the lock's clock without any real waiting.
    serviceLock lock(yescrypt1234, 60000, &component, nullptr, [&now]() { return now; });
    QSignalSpy refused(&lock, &serviceLock::refused);
    QVERIFY(refused.isValid());
    // Enters a wrong PIN, waits for exactly one more refusal and checks the wait it announces.
    // waitMs() must return the same figure, because now stands still in the meantime.
    const auto wrong = [&](qint64 waits) {
        const int before = refused.count();
        lock.tryPin("97531");
        QTRY_COMPARE(refused.count(), before + 1);
        QCOMPARE(refused.last().at(0).toLongLong(), waits);
        QCOMPARE(lock.waitMs(), waits);
    };
    wrong(0);
    wrong(0);
    // The third miss in a row is the first to cost time; from there the wait doubles: 30000,
    // 60000, 120000 ms.
    wrong(30000);
    // Taken by nothing while the keypad waits, the right PIN neither.
    lock.tryPin("1234");
    QVERIFY(!lock.isChecking());
    // One millisecond short of the 30000, so 1 ms is left and the right PIN is still turned away.
    // The next step of 1 ms ends the wait.
    now += 29999;
    QCOMPARE(lock.waitMs(), 1);
    lock.tryPin("1234");
    QVERIFY(!lock.isChecking());
    now += 1;
    // The two tries made during the wait did not count: this is the fourth miss, and it costs 60
    // s.
    wrong(60000);
    now += 60000;
    wrong(120000);
    // Lets the 120 s wait run out and then passes the forgetting time by 1 ms, so the next miss is
    // number one of a new row and costs nothing.
    now += 120000 + serviceLock::forgetAfterMs + 1;
    wrong(0);
    now += 1;
    QSignalSpy opened(&lock, &serviceLock::lockedChanged);
    lock.tryPin("1234");
    QTRY_COMPARE(opened.count(), 1);
    QVERIFY(!lock.isLocked());
    // The whole log is compared, so extra lines fail as well. The second miss and the tries during
    // a wait leave no line, and the last message counts only the one miss since the row was
    // forgotten, not all six.
    QCOMPARE(log.texts(),
        QStringList({ "Wrong service PIN entered", "Wrong service PIN entered 3 times in a row: the keypad waits 30 s",
            "Wrong service PIN entered 4 times in a row: the keypad waits 60 s",
            "Wrong service PIN entered 5 times in a row: the keypad waits 120 s", "Wrong service PIN entered",
            "Service tab unlocked after 1 wrong PINs" }));
}

void tst_servicePage::clockSetByHand_data()
{
    QTest::addColumn<QByteArray>("script"); // the stand-in for timedatectl; empty: none there
    QTest::addColumn<QDateTime>("chosen");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("logged"); // empty: nothing asked of the system

    const QDateTime chosen(QDate(2027, 3, 4), QTime(5, 6));
    // The script writes each of its arguments on a line of its own into a file named after itself
    // with .args added, where the test can read what it was called with.
    QTest::newRow("set") << QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n") << chosen
                         << "Clock set to 2027-03-04 05:06:00" << "Clock set by hand to 2027-03-04 05:06:00";
    // It records its arguments before failing, so the test can check the call as well; the text on
    // stderr is what must reach both the panel and the log.
    QTest::newRow("refused by the time service")
        << QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"
                      "echo 'Failed to set time: Automatic time synchronization is enabled' >&2\nexit 1\n")
        << chosen << "Not set: Failed to set time: Automatic time synchronization is enabled"
        << "Setting the clock by hand to 2027-03-04 05:06:00 failed: Failed to set time: Automatic time "
           "synchronization is enabled";
    // %1 stands for the program's path, which is known only once the test has made its temporary
    // directory.
    QTest::newRow("no time service") << QByteArray() << chosen << "Not set: %1 could not be started"
                                     << "Setting the clock by hand to 2027-03-04 05:06:00 failed: %1 could not be "
                                        "started";
    // Starts from 31 January; the test then moves the month up by one, which leaves 31 February.
    // The script is in place so that a call would leave its .args file behind.
    QTest::newRow("no such date") << QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n")
                                  << QDateTime(QDate(2027, 1, 31), QTime(5, 6)) << "There is no such date." << "";
}

// While the clock-not-set alarm stands, the Service tab has a Clock panel that
// sets the date and time through the system's time service (a stand-in here:
// no test sets the real clock); it goes with the alarm.
void tst_servicePage::clockSetByHand()
{
    QFETCH(QByteArray, script);
    QFETCH(QDateTime, chosen);
    QFETCH(QString, status);
    QFETCH(QString, logged);
    QTemporaryDir bin;
    const QString program = bin.filePath(QStringLiteral("timedatectl"));
    // With an empty script no file is made, so the path leads nowhere and starting the program
    // fails.
    if (!script.isEmpty()) {
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(script);
        // Closed before it is run: the text must be on disk, and Linux refuses to execute a file
        // that is still open for writing.
        f.close();
        // setPermissions() replaces the whole set, so read and write are listed along with
        // execute.
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    qputenv("HESTAVAR_TIMEDATECTL", program.toLocal8Bit());
    // Texts without %1 come back unchanged; Qt merely prints a warning about the missing place
    // marker.
    status = status.arg(program);
    logged = logged.arg(program);

    assembledWindow w("<screen/>");
    w.window.offerClockSetting(&w.root);
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    auto *panels = w.window.findChild<QTabWidget *>(QStringLiteral("servicePanels"));
    // Only the valve's panel so far: offering the clock setting adds nothing until the alarm is
    // raised.
    QCOMPARE(panels->count(), 1);
    w.store.alarms().raise(QStringLiteral("ClockUnsynchronised"), QStringLiteral("Clock not set"));
    QTRY_COMPARE(panels->count(), 2);
    QCOMPARE(panels->tabText(0), QStringLiteral("Clock"));
    panels->setCurrentIndex(0);
    auto *panel = w.window.findChild<clockPanel *>(QStringLiteral("clockPanel"));
    QVERIFY(panel && panel->isVisible());
    panel->setChosen(chosen);
    // Only the row without a valid date gets here. The up button is searched for inside
    // clockMonth, so that the button of another field is not pressed by mistake.
    if (chosen.date().day() == 31)
        qobject_cast<QWidget *>(panel->findChild<QObject *>(QStringLiteral("clockMonth")))
            ->findChild<QPushButton *>(QStringLiteral("up"))
            ->click();
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("clockSet")), Qt::LeftButton);
    // The hour as the screen's 12-hour clock reads it.
    const QString hour = panel->findChild<QWidget *>(QStringLiteral("clockHour"))
                             ->findChild<QLabel *>(QStringLiteral("value"))
                             ->text();
    QCOMPARE(hour + panel->findChild<QLabel *>(QStringLiteral("clockSuffix"))->text(), QStringLiteral("5am"));
    auto *shown = panel->findChild<QLabel *>(QStringLiteral("clockStatus"));
    // The program runs as a separate process, so its outcome reaches the label some time after the
    // click.
    QTRY_COMPARE(shown->text(), status);
    QFile args(program + QStringLiteral(".args"));
    // No .args file may exist when the date was rejected before any call or when there was no
    // program to run.
    if (logged.isEmpty() || script.isEmpty()) {
        QVERIFY(!args.exists());
    } else {
        QVERIFY(args.open(QIODevice::ReadOnly));
        // Two lines mean two arguments: date and time are passed together as one, with the seconds
        // at 00.
        QCOMPARE(args.readAll(), QByteArray("set-time\n2027-03-04 05:06:00\n"));
    }
    if (!logged.isEmpty())
        QVERIFY2(w.log.contains(logged), qPrintable(w.log.texts().join(QLatin1Char('\n'))));
    w.store.alarms().clear(QStringLiteral("ClockUnsynchronised"));
    QTRY_COMPARE(panels->count(), 1);
    qunsetenv("HESTAVAR_TIMEDATECTL");
}

// On the 800 x 480 window every control of the Clock panel is on screen and a
// fingertip large.
void tst_servicePage::clockPanelFits()
{
    assembledWindow w("<screen/>");
    w.window.offerClockSetting(&w.root);
    w.store.alarms().raise(QStringLiteral("ClockUnsynchronised"), QStringLiteral("Clock not set"));
    w.window.setFixedSize(800, 480);
    touchScreen::applyLook(&w.window);
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.window.findChild<QTabWidget *>(QStringLiteral("servicePanels"))->setCurrentIndex(0);
    auto *panel = w.window.findChild<clockPanel *>(QStringLiteral("clockPanel"));
    QVERIFY(panel && panel->isVisible());
    // Lets pending layout work finish after the tab change, so that the sizes measured below are
    // final.
    QCoreApplication::processEvents();
    int checked = 0;
    for (QPushButton *button : panel->findChildren<QPushButton *>()) {
        ++checked;
        // The button's position is relative to its parent, so it is converted to window
        // coordinates before being compared with the window's rectangle.
        const QRect where(button->mapTo(&w.window, QPoint(0, 0)), button->size());
        QVERIFY2(w.window.rect().contains(where), qPrintable(button->text()));
        // The shorter side decides: a wide but flat button would still be hard to hit.
        QVERIFY2(qMin(button->width(), button->height()) >= touchScreen::roomySize, qPrintable(button->text()));
    }
    // Without this count the loop would also pass if it found no buttons. It has to be changed
    // whenever the panel gains or loses one.
    QCOMPARE(checked, 11);
}

// Provides main() with an application object for the widgets. The .moc include after it is needed
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_servicePage)
#include "tst_servicePage.moc"
