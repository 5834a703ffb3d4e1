/*
 * Exercises the main window through its widgets: tests write readings to a datastore or raise
 * alarms in its registry, then read back the table, clock, alarm area and dialogs. Each test, and
 * each data row of one, gets a fresh store, two timers and a window from init(), and cleanup()
 * destroys them. Widgets are looked up by object name, so those names are part of what is tested.
 * The window updates from the event loop, not inside the write, so checks after a change poll or
 * process events first. The shutdown tests put a harmless command in an environment variable
 * before they press the button.
 */
#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <cmath>
#include <limits>

#include "alarmDetails.h"
#include "alarmRegistry.h"
#include "datastore.h"
#include "flashLED.h"
#include "mainWindow.h"
#include "statusTable.h"
#include "timer.h"
#include "touchScreen.h"

using keyValues = QList<QPair<QString, QVariant>>;
Q_DECLARE_METATYPE(keyValues)

namespace
{

// The value of the row with that title ("Heating" gives "6.00 l/min").
QString rowValue(const statusTable *table, const QString &title)
{
    // Headings and gaps have no value, so a heading that shares its title with a row is passed
    // over: "Power" is both a heading and a reading, and only the reading matches here.
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->title(row) == title && !table->value(row).isEmpty())
            return table->value(row);
    }
    // Returned instead of an empty string so that a failed comparison prints which title was not
    // found.
    return QStringLiteral("(no row %1)").arg(title);
}

// Every row as "title: value", a heading as its title, a gap as "".
QStringList shownRows(const statusTable *table)
{
    QStringList shown;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString value = table->value(row);
        // A gap has neither title nor value, so it comes out as "" and the expected lists can
        // check the spacing as well as the readings.
        shown << (value.isEmpty() ? table->title(row) : table->title(row) + QStringLiteral(": ") + value);
    }
    return shown;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row, with init() and cleanup()
// around each run.
class tst_mainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void layout();
    void tableAtStart();
    void workedExample();
    void rows_data();
    void rows();
    void badValues_data();
    void badValues();
    void keyInOtherCaseRefreshes();
    void touchTargetsAndContrast();
    void manyWritesOneRefreshPerTick();
    void widestValuesFitColumn();
    void clockTicks();
    void clockShowsGivenTime_data();
    void clockShowsGivenTime();
    void clockKeepsStepWithSeconds();
    void alarmAreaCoversNoLamp_data();
    void alarmAreaCoversNoLamp();
    void alarmDetailsOnTap();
    void noticeOnceSeen();
    void shutdownNotConfirmed_data();
    void shutdownNotConfirmed();
    void shutdownConfirmedRunsCommand();

private:
    // Looked up afresh on each call, because init() replaces the window between runs and a kept
    // pointer would dangle.
    statusTable *status() const { return window->findChild<statusTable *>(QStringLiteral("statusLabel")); }
    // Clicks the shutdown button and returns the question box it opens, or null if there is none.
    QMessageBox *pressShutdown();

    // Owned by the test through plain pointers: created in init() and deleted in cleanup(), in
    // reverse order.
    datastore *store = nullptr;
    timer *water = nullptr;
    timer *heat = nullptr;
    mainWindow *window = nullptr;
};

// The alarm area has a place of its own on the Control page: whatever stands,
// no lamp, caption or box lies under it and all of them stay in view.
void tst_mainWindow::alarmAreaCoversNoLamp_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::newRow("none") << QStringList();
    QTest::newRow("low pressure") << QStringList({ "LowPressure" });
    QTest::newRow("three") << QStringList({ "LowPressure", "Card1Offline", "ClockUnsynchronised" });
    // Twelve alarms under made-up names press on the layout with more entries than the area could
    // list one by one, and with names that need not be known to the program.
    QStringList many;
    for (int i = 0; i < 12; ++i)
        many << QStringLiteral("Unknown%1").arg(i);
    QTest::newRow("twelve") << many;
}

// Compares rectangles in the coordinates of the page, for the area against each visible lamp,
// label and box, at the fixed size of 800 x 480.
void tst_mainWindow::alarmAreaCoversNoLamp()
{
    QFETCH(QStringList, names);
    window->setFixedSize(800, 480);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    for (const QString &name : names)
        store->alarms().raise(name, name + QStringLiteral(" - a long text that runs on well past the page's width"));
    // The alarm area follows the registry from the event loop, so its visibility and place are
    // only read after pending events have run.
    QCoreApplication::processEvents();
    auto *area = window->findChild<QAbstractButton *>(QStringLiteral("alarmArea"));
    QVERIFY(area);
    QCOMPARE(area->isVisible(), !names.isEmpty());
    QWidget *page = area->parentWidget();
    // The position is mapped to the page because geometry() is relative to the direct parent, and
    // lamps and labels may sit inside a box with its own origin.
    const QRect shown(area->mapTo(page, QPoint(0, 0)), area->size());
    QVERIFY(page->rect().contains(shown));
    QList<QWidget *> kept;
    for (flashLED *lamp : page->findChildren<flashLED *>())
        kept << lamp;
    for (QLabel *label : page->findChildren<QLabel *>())
        kept << label;
    for (QGroupBox *box : page->findChildren<QGroupBox *>())
        kept << box;
    // Guards the loop below against passing for lack of widgets: if a search found little or
    // nothing, there would be no overlap to detect.
    QVERIFY(kept.size() >= 7 + 7 + 2);
    for (QWidget *w : kept) {
        // A hidden widget covers nothing, so its rectangle does not count. The last loop makes
        // sure that no lamp escapes the check this way.
        if (!w->isVisible())
            continue;
        const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
        QVERIFY2(!r.intersects(shown), qPrintable(w->objectName() + QLatin1Char(' ') + w->metaObject()->className()));
        QVERIFY(page->rect().contains(r));
    }
    for (flashLED *lamp : page->findChildren<flashLED *>())
        QVERIFY(lamp->isVisible());
}

// One tap on the area lists every standing alarm in the householder's words,
// with what to do and when it was raised; the short texts stay in alarmText.
void tst_mainWindow::alarmDetailsOnTap()
{
    window->setFixedSize(800, 480);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    store->alarms().raise(QStringLiteral("LowPressure"), QStringLiteral("Low pressure - boiler locked out"));
    store->alarms().raise(QStringLiteral("ThermostatOffline"), QStringLiteral("Card thermostat offline"),
        QStringLiteral("Thermostat Card"));
    QCoreApplication::processEvents();
    // The stored text joins the short texts with "; " in the order they were raised, while the
    // area and the dialog use the longer wording.
    QCOMPARE(store->query(QStringLiteral("alarmText")).toString(),
        QStringLiteral("Low pressure - boiler locked out; Card thermostat offline"));
    auto *area = window->findChild<QAbstractButton *>(QStringLiteral("alarmArea"));
    QVERIFY(area->text().startsWith(QStringLiteral("The heating water pressure is low.")));
    // Two alarms stand and one is spelled out, which leaves 1 for the count at the end.
    QVERIFY(area->text().endsWith(QStringLiteral("(and 1 more)")));

    QTest::mouseClick(area, Qt::LeftButton);
    auto *details = window->findChild<alarmDetails *>();
    QVERIFY(details);
    QTRY_VERIFY(details->isVisible());
    // Both are windows of their own, so both geometries are in screen coordinates and can be
    // compared directly.
    QVERIFY(window->geometry().contains(details->geometry()));
    const QString text = details->text();
    QVERIFY(text.contains(QStringLiteral("The heating water pressure is low.")));
    QVERIFY(text.contains(
        QStringLiteral("Top it up to 1-1.5 bar at the filling loop; if it falls again, call your installer.")));
    // A silent card by the name the installation gives it, not as a fault of the thermostat.
    QVERIFY(text.contains(
        QStringLiteral("The relay card &quot;Thermostat Card&quot; in the control box does not answer.")));
    QVERIFY(text.contains(QStringLiteral("The heating is kept safe meanwhile")));
    // The expected times come from the registry itself, so the check does not depend on when the
    // test runs.
    for (const alarmRegistry::standing &alarm : store->alarms().active())
        QVERIFY(text.contains(QStringLiteral("Since ") + alarm.raisedAt.toString(QStringLiteral("ddd d MMM h:mmap"))));
    auto *close = details->findChild<QPushButton *>(QStringLiteral("alarmDetailsClose"));
    QVERIFY(close->height() >= 48);
    QTest::mouseClick(close, Qt::LeftButton);
    // The dialog must cease to be a child of the window once closed, not just hide. Neither
    // details nor close may be used after this point.
    QTRY_VERIFY(!window->findChild<alarmDetails *>());
}

// An alarm that only informs is red until the householder has seen it, then a
// grey notice; what holds the heating off stays red; a notice that comes back is news.
void tst_mainWindow::noticeOnceSeen()
{
    window->setFixedSize(800, 480);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *area = window->findChild<QAbstractButton *>(QStringLiteral("alarmArea"));
    // Samples one pixel near the corner, where the background shows rather than the text. Each
    // call grabs the area anew, so it gives the colour at that moment.
    const auto colour = [area]() { return area->grab().toImage().pixelColor(2, 2); };
    const QColor red(200, 0, 0);
    const QString clock = QStringLiteral("ClockUnsynchronised");

    store->alarms().raise(clock, QStringLiteral("Clock not synchronised"));
    QCoreApplication::processEvents();
    QCOMPARE(colour(), red);
    QTest::mouseClick(area, Qt::LeftButton);
    QTRY_VERIFY(window->findChild<alarmDetails *>());
    // Closing the dialog is done by accept() here, and the colour must have changed by the time it
    // returns, as no events are processed in between.
    window->findChild<alarmDetails *>()->accept();
    QVERIFY(colour() != red);

    store->alarms().raise(QStringLiteral("LowPressure"), QStringLiteral("Low pressure - boiler locked out"));
    QCoreApplication::processEvents();
    QCOMPARE(colour(), red);
    // Opening the details of an alarm that locks out the boiler does not turn it into a notice, so
    // the colour is the same before and after the tap.
    QTest::mouseClick(area, Qt::LeftButton);
    QCOMPARE(colour(), red);
    // With the serious alarm gone only the clock notice is left. It was seen earlier, and that
    // must still be remembered after another alarm has come and gone.
    store->alarms().clear(QStringLiteral("LowPressure"));
    QCoreApplication::processEvents();
    QVERIFY(colour() != red);

    // Cleared and raised again with no events processed in between, so even a return within one
    // update must count as unseen.
    store->alarms().clear(clock);
    store->alarms().raise(clock, QStringLiteral("Clock not synchronised"));
    QCoreApplication::processEvents();
    QCOMPARE(colour(), red);
}

// Runs before every test and every data row, so no reading or alarm carries over. The store comes
// first because the timers and the window are built on it, and the window last because it takes
// all three.
void tst_mainWindow::init()
{
    store = new datastore();
    water = new timer(store, QStringLiteral("waterTimer"), QString());
    heat = new timer(store, QStringLiteral("heatTimer"), QString());
    window = new mainWindow(store, water, heat);
}

// Deletes in the reverse order of init(), so that nothing outlives an object it was given: the
// window before the timers, the timers before the store.
void tst_mainWindow::cleanup()
{
    delete window;
    delete heat;
    delete water;
    delete store;
}

void tst_mainWindow::layout()
{
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabs"));
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Control"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Service"));

    // Equal minimum and maximum make the width fixed. widestValuesFitColumn() relies on the same
    // 250 pixels.
    QCOMPARE(status()->minimumWidth(), 250);
    QCOMPARE(status()->maximumWidth(), 250);
    auto *button = window->findChild<QPushButton *>(QStringLiteral("shutdownBtn"));
    QCOMPARE(button->text(), QStringLiteral("Shutdown"));
    QCOMPARE(button->maximumWidth(), 100);
    auto *clock = window->findChild<QLabel *>(QStringLiteral("clockLabel"));
    QCOMPARE(clock->maximumHeight(), 50);
    QCOMPARE(clock->minimumHeight(), 50);

    // Service panels become tabs of the service page, in the order given.
    auto *service = tabs->widget(1)->findChild<QTabWidget *>(QStringLiteral("servicePanels"));
    QVERIFY(service);
    // The panels are created without a parent and handed to the window, which places them in the
    // inner tab widget. The test never deletes them itself.
    window->addServiceGui(new QWidget(), QStringLiteral("Relay Card"));
    window->addServiceGui(new QWidget(), QStringLiteral("Valve"));
    QCOMPARE(service->count(), 2);
    QCOMPARE(service->tabText(0), QStringLiteral("Relay Card"));
    QCOMPARE(service->tabText(1), QStringLiteral("Valve"));
}

// Compared without waiting, so the rows and their zero values must be in place as soon as the
// window is constructed, before any reading arrives or any tick runs.
void tst_mainWindow::tableAtStart()
{
    QCOMPARE(shownRows(status()),
        QStringList({ "Heating: 0.00 l/min", "Hot Water: 0.00 l/min", "Pressure: 0.00 Bar", "Flow: 0.00 C",
            "Return: 0.00 C", "", "Power", "Total Flow: 0.00 l/s", "Delta T: 0.0 C", "Power: 0.00 kW", "", "Internal",
            "Temperature: 0.0 C", "Air Pressure: 0.0 mBar", "Humidity: 0.00 %", "CPU Usage: 0.00 %",
            "Memory Usage: 0.00 MB" }));
    QCOMPARE(store->query(QStringLiteral("power")).toFloat(), 0.0f);
    QCOMPARE(store->query(QStringLiteral("deltaT")).toFloat(), 0.0f);
}

void tst_mainWindow::workedExample()
{
    store->store(QStringLiteral("flowtemperature"), 60.0);
    store->store(QStringLiteral("returntemperature"), 50.0);
    store->store(QStringLiteral("card1Flowrate2"), 6);
    store->store(QStringLiteral("card1Flowrate1"), 0);
    store->store(QStringLiteral("card1Pressure1"), 1.5);
    store->store(QStringLiteral("SysTemperature"), 21.44);
    store->store(QStringLiteral("SysPressure"), 1013.25);
    store->store(QStringLiteral("SysHumidity"), 45.5);
    store->store(QStringLiteral("cpu"), 12.345);
    store->store(QStringLiteral("procMem"), 48200);

    // The flows add up to 6 + 0 = 6 l/min, and 6 / 60 = 0.10 l/s. Delta T is 60 - 50 = 10, and the
    // power 0.1 * 4.186 * 10 = 4.186, shown as 4.19 kW. Memory is divided by 1000, so 48200
    // becomes 48.20 MB. The air pressure 1013.25 lies exactly halfway between two texts and prints
    // as 1013.2.
    QTRY_COMPARE(shownRows(status()),
        QStringList({ "Heating: 6.00 l/min", "Hot Water: 0.00 l/min", "Pressure: 1.50 Bar", "Flow: 60.00 C",
            "Return: 50.00 C", "", "Power", "Total Flow: 0.10 l/s", "Delta T: 10.0 C", "Power: 4.19 kW", "", "Internal",
            "Temperature: 21.4 C", "Air Pressure: 1013.2 mBar", "Humidity: 45.50 %", "CPU Usage: 12.35 %",
            "Memory Usage: 48.20 MB" }));

    const QVariant power = store->query(QStringLiteral("power"));
    const QVariant deltaT = store->query(QStringLiteral("deltaT"));
    // The type is checked too, because readers of the store get both results as float and a change
    // to double would otherwise pass unnoticed.
    QCOMPARE(power.userType(), int(QMetaType::Float));
    QCOMPARE(deltaT.userType(), int(QMetaType::Float));
    QCOMPARE(deltaT.toFloat(), 10.0f);
    QVERIFY(qAbs(power.toFloat() - 4.186f) < 1e-4f);
}

// One reading at a time, in its row and format.
void tst_mainWindow::rows_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("shown");

    QTest::newRow("hot water flow") << "card1Flowrate1" << QVariant(3.456) << "Hot Water"
                                    << "3.46 l/min";
    QTest::newRow("pressure") << "card1Pressure1" << QVariant(1.234) << "Pressure"
                              << "1.23 Bar";
    QTest::newRow("return") << "returntemperature" << QVariant(48.5) << "Return"
                            << "48.50 C";
    QTest::newRow("humidity") << "SysHumidity" << QVariant(55) << "Humidity"
                              << "55.00 %";
    QTest::newRow("cpu") << "cpu" << QVariant(99.999) << "CPU Usage"
                         << "100.00 %";
    QTest::newRow("900 kB") << "procMem" << QVariant(900) << "Memory Usage"
                            << "0.90 MB";
    QTest::newRow("air pressure") << "SysPressure" << QVariant(998.04) << "Air Pressure"
                                  << "998.0 mBar";
    // The heating flow is still 0, so the total is (0 + 12) / 60 = 0.20 l/s.
    QTest::newRow("flow and hot water give total") << "card1Flowrate1" << QVariant(12) << "Total Flow"
                                                   << "0.20 l/s";
    // The flow temperature is still 0, so 0 - 5 gives -5.0. The difference keeps its sign and is
    // not cut off at zero.
    QTest::newRow("negative delta") << "returntemperature" << QVariant(5) << "Delta T"
                                    << "-5.0 C";
    QTest::newRow("unknown key leaves rows") << "card1Flowrate3" << QVariant(7) << "Heating"
                                             << "0.00 l/min";
}

void tst_mainWindow::rows()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, row);
    QFETCH(QString, shown);
    store->store(key, value);
    QTRY_COMPARE(rowValue(status(), row), shown);
}

// Whatever arrives under a table key, the table shows a number or "---" and
// the computed rows follow.
void tst_mainWindow::badValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("heating");
    QTest::addColumn<QString>("total");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("text") << QVariant(QStringLiteral("broken")) << "0.00 l/min"
                          << "0.00 l/s";
    QTest::newRow("numeric text") << QVariant(QStringLiteral("6.5")) << "6.50 l/min"
                                  << "0.11 l/s";
    QTest::newRow("empty text") << QVariant(QString()) << "0.00 l/min"
                                << "0.00 l/s";
    QTest::newRow("invalid") << QVariant() << "0.00 l/min"
                             << "0.00 l/s";
    QTest::newRow("bool") << QVariant(true) << "1.00 l/min"
                          << "0.02 l/s";
    QTest::newRow("list") << QVariant(QVariantList { 1, 2 }) << "0.00 l/min"
                          << "0.00 l/s";
    QTest::newRow("date") << QVariant(QDateTime::currentDateTime()) << "0.00 l/min"
                          << "0.00 l/s";
    QTest::newRow("NaN") << QVariant(nan) << "--- l/min"
                         << "--- l/s";
    QTest::newRow("float NaN") << QVariant(std::nanf("")) << "--- l/min"
                               << "--- l/s";
    QTest::newRow("infinity") << QVariant(-inf) << "--- l/min"
                              << "--- l/s";
    // Finite as a double but infinite once narrowed to float, unlike the next row, whose 1e30 fits
    // a float and is still too large to show.
    QTest::newRow("beyond float") << QVariant(1e300) << "--- l/min"
                                  << "--- l/s";
    QTest::newRow("huge") << QVariant(1e30) << "--- l/min"
                          << "--- l/s";
    QTest::newRow("large int") << QVariant(qint64(1) << 62) << "--- l/min"
                               << "--- l/s";
    // The largest magnitude these tests expect as digits: 999999 / 60 = 16666.65.
    // widestValuesFitColumn() uses the same number for its widest texts.
    QTest::newRow("just fits") << QVariant(999999.0) << "999999.00 l/min"
                               << "16666.65 l/s";
}

void tst_mainWindow::badValues()
{
    QFETCH(QVariant, value);
    QFETCH(QString, heating);
    QFETCH(QString, total);
    store->store(QStringLiteral("card1Flowrate2"), value);
    QTRY_COMPARE(rowValue(status(), QStringLiteral("Heating")), heating);
    // Compared at once, without polling: the computed row has to change in the same refresh as the
    // reading it depends on.
    QCOMPARE(rowValue(status(), QStringLiteral("Total Flow")), total);
    QVERIFY(store->query(QStringLiteral("power")).isValid());

    // A sane value afterwards puts the table right again.
    store->store(QStringLiteral("card1Flowrate2"), 6);
    // A NaN must not linger in the table or in the computed results once a good reading replaces
    // it.
    QTRY_COMPARE(rowValue(status(), QStringLiteral("Heating")), QStringLiteral("6.00 l/min"));
}

// The key differs from the table's "card1Flowrate1" only in its capital C. It is a different key,
// so the Hot Water row stays at zero and the spy sees just the one write made here.
void tst_mainWindow::keyInOtherCaseRefreshes()
{
    QSignalSpy written(store, &datastore::dataUpdated);
    QVERIFY(written.isValid());
    store->store(QStringLiteral("Card1Flowrate1"), 6);
    // Past a clock tick: a key the table does not show changes nothing, so the
    // two results are not written again.
    QTest::qWait(450);
    QCOMPARE(rowValue(status(), QStringLiteral("Hot Water")), QStringLiteral("0.00 l/min"));
    QCOMPARE(written.count(), 1);

    // The results themselves do not refresh the table, or it would never stop.
    written.clear();
    // A refresh writes power and deltaT back to the store. If those writes asked for another
    // refresh, more than this single signal would be counted within the 450 ms, which span two
    // ticks of 200 ms.
    store->store(QStringLiteral("power"), 1.0f);
    QTest::qWait(450);
    QCOMPARE(written.count(), 1);
}

namespace
{

// WCAG relative luminance of a colour, and the contrast ratio of two.
double luminance(const QColor &c)
{
    // Undoes the sRGB transfer curve, which is linear near black and a power curve above, so that
    // the weighted sum is taken over linear light.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The ratio
    // runs from 1 for equal colours to 1.05 / 0.05 = 21 for white on black.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The brightest pixel of a column of an image: where the outline is.
QColor brightestIn(const QImage &image, int x)
{
    // Starting from black means that an image without height yields black, whose contrast with the
    // black background is 1 and fails the caller's check.
    QColor best(Qt::black);
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        if (luminance(c) > luminance(best))
            best = c;
    }
    return best;
}

} // namespace

void tst_mainWindow::touchTargetsAndContrast()
{
    // The look is applied to the window before it is shown, so the sizes and colours measured
    // below are the ones of the touch screen.
    touchScreen::applyLook(window);
    window->setFixedSize(800, 480);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabs"));
    QVERIFY(tabs->tabBar()->height() >= 44);
    for (int i = 0; i < tabs->count(); ++i)
        QVERIFY2(tabs->tabBar()->tabRect(i).height() >= 44, qPrintable(tabs->tabText(i)));

    const QColor background(Qt::black);
    auto *shutdown = window->findChild<QPushButton *>(QStringLiteral("shutdownBtn"));
    const QImage button = shutdown->grab().toImage();
    // Column 1 lies just inside the left edge, where the outline runs. Against black, a ratio of 3
    // asks for a luminance of at least 0.05 * 3 - 0.05 = 0.10.
    QVERIFY2(contrast(brightestIn(button, 1), background) >= 3.0, qPrintable(brightestIn(button, 1).name()));
    const QImage tabImage = tabs->tabBar()->grab().toImage();
    QVERIFY(contrast(brightestIn(tabImage, 1), background) >= 3.0);
}

void tst_mainWindow::manyWritesOneRefreshPerTick()
{
    QSignalSpy written(store, &datastore::dataUpdated);
    QVERIFY(written.isValid());
    // The loop never returns to the event loop. Its last value is 40 + 499 * 0.01 = 44.99, so
    // Delta T ends at 4.99 and shows as 5.0.
    for (int i = 0; i < 500; ++i)
        store->store(QStringLiteral("flowtemperature"), 40.0 + i * 0.01);
    store->store(QStringLiteral("returntemperature"), 40.0);
    QTRY_COMPARE(rowValue(status(), QStringLiteral("Delta T")), QStringLiteral("5.0 C"));
    int results = 0;
    // Every write to the store is recorded, including the 501 made here, so only signals with the
    // key of a computed result are counted.
    for (const QList<QVariant> &args : qAsConst(written))
        results += args.at(0).value<datastoreElementType>().key == QLatin1String("deltaT");
    // Written from the last values, once (or twice when a tick fell inside the writes).
    QVERIFY2(results >= 1 && results <= 2, qPrintable(QString::number(results)));
    QVERIFY(qAbs(store->query(QStringLiteral("deltaT")).toFloat() - 4.99f) < 1e-4f);
}

// The widest texts the table can show still fit its fixed 250 pixels in the
// program's 14 pixel font.
void tst_mainWindow::widestValuesFitColumn()
{
    touchScreen::applyLook(window);
    for (const char *key : { "card1Flowrate2", "card1Flowrate1", "card1Pressure1", "flowtemperature", "SysTemperature",
             "SysPressure", "SysHumidity", "cpu" })
        store->store(QLatin1String(key), -999999.0);
    // The opposite sign makes the difference as large as these readings allow: -999999 - 999999 =
    // -1999998.
    store->store(QStringLiteral("returntemperature"), 999999.0);
    // Larger by a factor of 1000 because the memory row divides by that, which gives the same
    // widest number as the other rows.
    store->store(QStringLiteral("procMem"), -999999000.0);
    QTRY_COMPARE(rowValue(status(), QStringLiteral("Memory Usage")), QStringLiteral("-999999.00 MB"));
    // The font from the style is only certain to be in place after polishing, and the metrics
    // below must be those of the 14 pixel font.
    status()->ensurePolished();
    QCOMPARE(status()->font().pixelSize(), 14);
    const QFontMetrics metrics(status()->font());
    for (int row = 0; row < status()->rowCount(); ++row) {
        const QRect cell = status()->valueRect(row);
        const int right = cell.left() + 1 + metrics.horizontalAdvance(status()->value(row));
        QVERIFY2(right <= 250, qPrintable(status()->value(row) + QLatin1Char(' ') + QString::number(right)));
    }
}

void tst_mainWindow::clockTicks()
{
    auto *clock = window->findChild<QLabel *>(QStringLiteral("clockLabel"));
    const QString format = QStringLiteral("ddd d MMM yyyy hh:mm:ss ap");
    // The label holds this text until the first tick replaces it, so a change shows that the clock
    // has started.
    QTRY_VERIFY_WITH_TIMEOUT(clock->text() != QStringLiteral("Hello World!"), 5000);
    // Reading the text back with the same format proves its layout, and gives a time that can be
    // compared with the system's.
    const QDateTime shown = QDateTime::fromString(clock->text(), format);
    QVERIFY2(shown.isValid(), qPrintable(clock->text()));
    QVERIFY(qAbs(shown.secsTo(QDateTime::currentDateTime())) < 10);
    // It keeps ticking.
    const QString first = clock->text();
    QTRY_VERIFY_WITH_TIMEOUT(clock->text() != first, 5000);
}

// The clock shows the time of the clock it is given, not the system's, so the
// screenshots agree with the timers' texts.
void tst_mainWindow::clockShowsGivenTime_data()
{
    QTest::addColumn<bool>("clock24");
    QTest::addColumn<QString>("expected");
    QTest::newRow("12 hours") << false << "Fri 18 Dec 2026 06:05:00 pm";
    QTest::newRow("24 hours") << true << "Fri 18 Dec 2026 18:05:00";
}

void tst_mainWindow::clockShowsGivenTime()
{
    QFETCH(bool, clock24);
    QFETCH(QString, expected);
    const QDateTime evening(QDate(2026, 12, 18), QTime(18, 5));
    // Lives on the stack and so is gone before cleanup() deletes the store and timers it shares
    // with the other window.
    mainWindow fixed(store, water, heat, nullptr, [evening]() { return evening; });
    if (clock24)
        fixed.setClock24(true);
    auto *clock = fixed.findChild<QLabel *>(QStringLiteral("clockLabel"));
    QTRY_COMPARE_WITH_TIMEOUT(clock->text(), expected, 5000);
}

// The 200 ms ticks fall just after each second begins: a tick that finds
// itself later in its fifth of a second moves the next one back in step, and
// the text changes with the second, not with each tick.
void tst_mainWindow::clockKeepsStepWithSeconds()
{
    // Declared before the window, because the clock function keeps a reference to it. Assigning to
    // it moves the window's time without waiting for real time to pass.
    QDateTime now(QDate(2026, 12, 18), QTime(18, 5, 0, 130));
    mainWindow fixed(store, water, heat, nullptr, [&now]() { return now; });
    auto *clock = fixed.findChild<QLabel *>(QStringLiteral("clockLabel"));
    auto *ticks = fixed.findChild<QTimer *>(QStringLiteral("clockTimer"));
    QVERIFY(ticks);
    QCOMPARE(ticks->interval(), 200);
    // 130 ms into the second: the next tick 70 ms later, on the fifth.
    QTRY_COMPARE(ticks->interval(), 70);
    QCOMPARE(clock->text(), QStringLiteral("Fri 18 Dec 2026 06:05:00 pm"));
    QVERIFY(ticks->isActive());

    // In step again: back to 200 ms, and the next second shown.
    now = QDateTime(QDate(2026, 12, 18), QTime(18, 5, 1, 3));
    QTRY_COMPARE(ticks->interval(), 200);
    QCOMPARE(clock->text(), QStringLiteral("Fri 18 Dec 2026 06:05:01 pm"));

    // Ticks within the same second leave the label alone.
    QSignalSpy changed(ticks, &QTimer::timeout);
    QVERIFY(changed.isValid());
    // From 3 to 403 ms: two whole ticks further, so still 3 ms past a fifth and in the same
    // second. Both the interval and the text have to stay as they are.
    now = now.addMSecs(400);
    QVERIFY(changed.wait(1000));
    QVERIFY(changed.wait(1000));
    QCOMPARE(clock->text(), QStringLiteral("Fri 18 Dec 2026 06:05:01 pm"));
    QCOMPARE(ticks->interval(), 200);

    // A day later at the same second, the date changes too.
    now = now.addDays(1);
    QTRY_COMPARE(clock->text(), QStringLiteral("Sat 19 Dec 2026 06:05:01 pm"));
}

// click() runs the button's slot before it returns, so the box has to be opened without blocking.
// With a nested event loop this would not return until someone answered the box.
QMessageBox *tst_mainWindow::pressShutdown()
{
    window->findChild<QPushButton *>(QStringLiteral("shutdownBtn"))->click();
    return window->findChild<QMessageBox *>();
}

void tst_mainWindow::shutdownNotConfirmed_data()
{
    QTest::addColumn<bool>("pressNo");
    QTest::newRow("No") << true;
    QTest::newRow("closed") << false;
}

void tst_mainWindow::shutdownNotConfirmed()
{
    QFETCH(bool, pressNo);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ran = dir.filePath(QStringLiteral("ran"));
    // Set before the button is pressed. The command leaves a file as evidence that it ran, and the
    // quotes keep a path with spaces in one piece.
    qputenv("HESTAVAR_POWEROFF_CMD", QByteArray("touch '") + QFile::encodeName(ran) + "'");

    QMessageBox *box = pressShutdown();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Hestavar System"));
    QCOMPARE(box->text(),
        QStringLiteral("This will shut down the control system. Heating and hot water stay off until the power is "
                       "switched off and on again. Are you sure?"));
    // No is the default, so pressing Enter by accident does not shut the system down.
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    QVERIFY(box->isModal());
    if (pressNo)
        box->button(QMessageBox::No)->click();
    else
        QVERIFY(box->close());
    // The box must go away as a child of the window, or the next pressShutdown() could find the
    // old one.
    QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<QMessageBox *>(), 5000);

    // The window carries on: the clock ticks and nothing was run.
    auto *clock = window->findChild<QLabel *>(QStringLiteral("clockLabel"));
    QTRY_VERIFY_WITH_TIMEOUT(clock->text() != QStringLiteral("Hello World!"), 5000);
    // Leaves time for a command started by mistake to create its file before its absence is
    // checked.
    QTest::qWait(500);
    QVERIFY(!QFile::exists(ran));
    // Replaces the command with one that does nothing, as the temporary directory it names is
    // removed at the end of this function.
    qputenv("HESTAVAR_POWEROFF_CMD", "true");
}

void tst_mainWindow::shutdownConfirmedRunsCommand()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ran = dir.filePath(QStringLiteral("ran"));
    // Appends one line per run, so a second run would show.
    qputenv("HESTAVAR_POWEROFF_CMD", QByteArray("echo off >> '") + QFile::encodeName(ran) + "'");

    QMessageBox *box = pressShutdown();
    QVERIFY(box);
    box->button(QMessageBox::Yes)->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ran), 10000);
    // The file appears with the first run. The extra wait gives a second one time to add its line,
    // which the exact comparison below would catch.
    QTest::qWait(300);
    QFile file(ran);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("off\n"));
    qputenv("HESTAVAR_POWEROFF_CMD", "true");
}

QTEST_MAIN(tst_mainWindow)
#include "tst_mainWindow.moc"
