// render-screens [output directory] [config.xml]
//
// Builds the main window as the program does and draws it at one fixed moment,
// a Friday evening in December: the clock, the timers, the next switching
// points and the history all take their time from the same clock. It writes
// control.png, schedule.png, history.png, service.png (behind the installer's
// keypad when config.xml sets a PIN), service-open.png (opened with the demo
// PIN 1234), alarm.png, alarm-details.png, service-clock.png and
// shutdown-dialog.png, and with modes mode.png and holiday.png. Without
// arguments it writes to docs/screenshots/ of the source tree and assembles the
// virtual installation's config.xml; the programmes are the heatTimer.xml and
// waterTimer.xml beside the configuration (those of the virtual installation
// when there is none, and then the instruments of a zone valve only).

#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "alarmRegistry.h"
#include "datastore.h"
#include "debugComponent.h"
#include "eventLoop.h"
#include "historyPage.h"
#include "historyRecorder.h"
#include "historyRing.h"
#include "mainWindow.h"
#include "programVersion.h"
#include "scheduleOptions.h"
#include "terminalDebugClient.h"
#include "timer.h"
#include "touchScreen.h"

namespace
{

// The Friday before Christmas, just after six: the heating is in its weekday
// evening period, the hot water's evening period runs until seven and the
// householder has boosted it.
QDateTime moment()
{
    return QDateTime(QDate(2026, 12, 18), QTime(18, 5));
}

const char valveOnly[] = "<telemetrydevice><instrument type=\"valve\"><name>Zone Valve</name></instrument>"
                         "</telemetrydevice>";

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool onAt(const QList<timePeriod> &programme, const QDateTime &at)
{
    for (const timePeriod &p : programme) {
        if (p.isOn(at))
            return true;
    }
    return false;
}

// The day up to `end` as the recorder would have sampled it: the boiler fires
// while a programme is on and its thermostat calls, the pump runs with it and
// one minute longer, the water warms towards 70 C while the boiler fires and
// cools towards the cupboard's air when it does not, and the pressure follows
// the water's temperature.
historyRing dayOfSamples(const QDateTime &end, const QList<timePeriod> &heating, const QList<timePeriod> &water)
{
    const double cold = 17.0;
    double flow = cold;
    double ret = cold;
    double air = 18.0;
    int heatingFor = 0; // minutes the heating programme has been on
    int waterFor = 0;
    int overrun = 0;
    historyRing ring;
    const int minutes = 24 * 60;
    for (int i = minutes - 1; i >= 0; --i) {
        const QDateTime at = end.addSecs(-60 * i);
        heatingFor = onAt(heating, at) ? heatingFor + 1 : 0;
        waterFor = onAt(water, at) ? waterFor + 1 : 0;
        // The house warms up in the first forty minutes; after that the room
        // thermostat calls fifteen minutes in twenty-five. The tank is warm
        // after forty-five.
        const bool room = heatingFor > 0 && (heatingFor <= 40 || (heatingFor - 40) % 25 < 15);
        const bool tank = waterFor > 0 && waterFor <= 45;
        const bool boiler = room || tank;
        overrun = boiler ? 1 : qMax(0, overrun - 1);
        const bool pump = boiler || overrun > 0;
        flow += boiler ? (70.0 - flow) * 0.15 : (cold - flow) * 0.03;
        ret += pump ? (flow - 11.0 - ret) * 0.3 : (cold - ret) * 0.03;
        air += (18.0 + (flow - cold) * 0.1 - air) * 0.05;
        historySample s;
        s.time = at.toMSecsSinceEpoch();
        s.flow = float(flow);
        s.ret = float(ret);
        s.air = float(air);
        s.pressure = float(1.22 + 0.0042 * (flow - cold));
        s.boiler = boiler;
        s.pump = pump;
        ring.append(s);
    }
    return ring;
}

bool save(QWidget *widget, const QString &path)
{
    // Lets a clock tick and the layout settle.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    if (widget->grab().save(path)) {
        std::printf("%s\n", qPrintable(path));
        return true;
    }
    std::fprintf(stderr, "Could not write %s\n", qPrintable(path));
    return false;
}

// Tabs are found by their title: which pages there are depends on the configuration.
bool saveTab(QWidget *window, QTabWidget *tabs, const QString &title, const QString &path)
{
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title) {
            tabs->setCurrentIndex(i);
            return save(window, path);
        }
    }
    std::fprintf(stderr, "No %s tab for %s\n", qPrintable(title), qPrintable(path));
    return false;
}

// Types the demo PIN on the Service tab's keypad, when there is one, and waits for it to open.
bool unlockService(QWidget *window)
{
    QWidget *pad = window->findChild<QWidget *>(QStringLiteral("pinPad"));
    if (!pad || !pad->isVisible())
        return true;
    for (const char *key : { "pinKey1", "pinKey2", "pinKey3", "pinKey4", "pinEnter" })
        window->findChild<QAbstractButton *>(QLatin1String(key))->click();
    // The PIN is checked on a thread of its own; the keypad goes when it opened.
    QElapsedTimer waited;
    waited.start();
    QEventLoop opening;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &opening, [&]() {
        if (!pad->isVisible() || waited.elapsed() > 10000)
            opening.quit();
    });
    poll.start(50);
    opening.exec();
    if (pad->isVisible())
        std::fprintf(stderr, "The Service tab did not open with the demo PIN\n");
    return !pad->isVisible();
}

void storeAll(datastore *store, const QList<QPair<const char *, QVariant>> &values)
{
    for (const auto &v : values)
        store->store(QString::fromLatin1(v.first), v.second);
}

} // namespace

int main(int argc, char *argv[])
{
    if (programVersion::printIfAsked(argc, argv, "render-screens"))
        return 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing here may power anything off or touch the board's files.
    qputenv("HESTAVAR_POWEROFF_CMD", "true");
    QTemporaryDir sysroot;
    qputenv("HESTAVAR_SYSROOT", QFile::encodeName(sysroot.path()));

    touchScreen::fixPixels();
    QApplication app(argc, argv);
    qRegisterMetaType<datastoreElementType>("datastoreElementType");
    QApplication::setApplicationName(QStringLiteral("Hestavar"));

    const QStringList args = QApplication::arguments();
    const QString outDir = args.size() > 1 ? args.at(1) : QStringLiteral(HESTAVAR_SOURCE_DIR "/docs/screenshots");
    const QString config
        = args.size() > 2 ? args.at(2) : QStringLiteral(HESTAVAR_SOURCE_DIR "/examples/virtual-house/config.xml");
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "Could not create %s\n", qPrintable(outDir));
        return 1;
    }
    const QDir programmes = QFile::exists(config) ? QFileInfo(config).dir()
                                                  : QDir(QStringLiteral(HESTAVAR_SOURCE_DIR "/examples/virtual-house"));

    QTemporaryDir scratch;
    const QString valveFile = scratch.filePath(QStringLiteral("config.xml"));
    const QString historyFile = scratch.filePath(QStringLiteral("history.bin"));
    if (!writeFile(valveFile, valveOnly)) {
        std::fprintf(stderr, "Could not write %s\n", qPrintable(valveFile));
        return 1;
    }

    terminalDebugClient terminal;
    terminal.logLevel = 1;
    debugComponent root;
    root.configure(QStringLiteral("Heating Control System"), 0, -1);
    root.registerWithClient(&terminal);

    datastore store;
    root.addChild(store.debug.get());
    store.alarms().setClock([]() { return moment().addSecs(-7 * 60); });
    timer water(
        &store, QStringLiteral("waterTimer"), programmes.filePath(QStringLiteral("waterTimer.xml")), nullptr, moment);
    timer heat(
        &store, QStringLiteral("heatTimer"), programmes.filePath(QStringLiteral("heatTimer.xml")), nullptr, moment);
    water.readCtrlFile();
    heat.readCtrlFile();
    water.boost();

    const historyRing day = dayOfSamples(moment(), heat.programme(), water.programme());
    if (!writeFile(historyFile, day.serialise())) {
        std::fprintf(stderr, "Could not write %s\n", qPrintable(historyFile));
        return 1;
    }
    historyRecorder history(&store, historyFile, nullptr, []() { return moment().toMSecsSinceEpoch(); });
    root.addChild(history.debug());
    history.restore();

    mainWindow window(&store, &water, &heat, nullptr, moment);
    touchScreen::applyLook(&window);
    // The panel's size, and the same pixel layout as the program full screen
    // on it (tests/system/tst_window checks that one fits at every dpi).
    window.setFixedSize(800, 480);

    // Only configured, never started: the panels show, nothing talks to a device.
    eventLoop assembler(&store, &root, &window, &water, &heat);
    assembler.configureSystem(QFile::exists(config) ? config : valveFile);
    // The pages the virtual installation enables, whatever the configuration given.
    scheduleOptions schedule;
    schedule.editor = true;
    schedule.nextSwitch = true;
    window.configureSchedule(schedule);
    window.addPage(new historyPage(&history), QStringLiteral("History"));

    // The readings agree with the history's last minute.
    const historySample &last = day.at(day.size() - 1);
    storeAll(&store,
        {
            { "card1Flowrate2", 7.8 },
            { "card1Flowrate1", 0.0 },
            { "card1Pressure1", last.pressure },
            { "flowtemperature", last.flow },
            { "returntemperature", last.ret },
            { "SysTemperature", last.air },
            { "SysPressure", 1012.6 },
            { "SysHumidity", 41.27 },
            { "cpu", 8.42 },
            { "procMem", 61234 },
            { "card1Prs1OK", true },
            { "thermostatPower2Sense", false },
            { "thermostatPower1Sense", true },
            { "waterTimerOn", water.isOn() },
            { "heatTimerOn", heat.isOn() },
            { "card1Power2Control", last.boiler },
            { "card1Power1Control", last.pump },
        });

    // The householder overrides the room thermostat only while the heating
    // programme is on: the page clears the box at its next refresh otherwise,
    // and the picture would depend on whether that refresh came first.
    window.findChild<QCheckBox *>(QStringLiteral("heatOvrChk"))->setChecked(heat.isOn());
    window.show();
    // The status table follows the readings at the window's next clock tick.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabs"));
    bool ok = saveTab(&window, tabs, QStringLiteral("Control"), outDir + QStringLiteral("/control.png"));
    ok = saveTab(&window, tabs, QStringLiteral("Schedule"), outDir + QStringLiteral("/schedule.png")) && ok;
    ok = saveTab(&window, tabs, QStringLiteral("History"), outDir + QStringLiteral("/history.png")) && ok;
    ok = saveTab(&window, tabs, QStringLiteral("Service"), outDir + QStringLiteral("/service.png")) && ok;
    ok = unlockService(&window) && save(&window, outDir + QStringLiteral("/service-open.png")) && ok;

    tabs->setCurrentIndex(0);
    window.findChild<QPushButton *>(QStringLiteral("shutdownBtn"))->click();
    auto *box = window.findChild<QMessageBox *>();
    ok = box && save(box, outDir + QStringLiteral("/shutdown-dialog.png")) && ok;
    if (box)
        box->button(QMessageBox::No)->click();

    // With modes, the Heating box's mode button offers the modes, and Holiday its end.
    auto *modeButton = window.findChild<QPushButton *>(QStringLiteral("heatModeBtn"));
    if (modeButton && modeButton->isVisible()) {
        modeButton->click();
        auto *chooser = window.findChild<QDialog *>(QStringLiteral("modeChooser"));
        ok = chooser && save(chooser, outDir + QStringLiteral("/mode.png")) && ok;
        if (chooser) {
            chooser->findChild<QPushButton *>(QStringLiteral("modeHoliday"))->click();
            ok = save(chooser, outDir + QStringLiteral("/holiday.png")) && ok;
            chooser->reject();
        }
    }

    // The system pressure has fallen: the boiler is locked out and the pump has stopped.
    store.alarms().raise(QStringLiteral("LowPressure"), QStringLiteral("Low pressure - boiler locked out"));
    storeAll(&store,
        {
            { "card1Pressure1", 0.38 },
            { "card1Prs1OK", false },
            { "card1Flowrate2", 0.0 },
            { "card1Power2Control", false },
            { "card1Power1Control", false },
        });
    ok = saveTab(&window, tabs, QStringLiteral("Control"), outDir + QStringLiteral("/alarm.png")) && ok;
    // The householder taps the alarm area for what to do.
    window.findChild<QAbstractButton *>(QStringLiteral("alarmArea"))->click();
    auto *details = window.findChild<QDialog *>(QStringLiteral("alarmDetails"));
    ok = details && save(details, outDir + QStringLiteral("/alarm-details.png")) && ok;
    if (details)
        details->close();

    // A board that started without a time source: the Service tab offers the clock.
    window.offerClockSetting(&root);
    store.alarms().clear(QStringLiteral("LowPressure"));
    store.alarms().raise(QStringLiteral("ClockUnsynchronised"), QStringLiteral("Clock not set"));
    ok = saveTab(&window, tabs, QStringLiteral("Service"), outDir + QStringLiteral("/service-clock.png")) && ok;
    return ok ? 0 : 1;
}
