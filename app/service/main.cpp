#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDomElement>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "boilerCounterRecorder.h"
#include "clockWatch.h"
#include "commandLine.h"
#include "controlLogic.h"
#include "configAlarm.h"
#include "configCheck.h"
#include "configReport.h"
#include "datastore.h"
#include "datastoreElementType.h"
#include "alarmRegistry.h"
#include "debugComponent.h"
#include "debugMessage.h"
#include "eventLoop.h"
#include "fileDebugClient.h"
#include "historyPage.h"
#include "historyRecorder.h"
#include "householdState.h"
#include "mainWindow.h"
#include "netActionInfo.h"
#include "programVersion.h"
#include "safeStateMode.h"
#include "serviceMonitor.h"
#include "servicePin.h"
#include "stopSignals.h"
#include "terminalDebugClient.h"
#include "timer.h"
#include "touchScreen.h"
#include "xmlConfig.h"

namespace
{

// The X11 platform plugin ends the program with exit() when the display goes
// away ("The X11 connection broke"), from inside the event loop: the orderly
// stop then runs here, pump overrun included, before the workers end.
struct runningSystem {
    eventLoop *assembler = nullptr;
    debugComponent *debug = nullptr;
};
runningSystem running;

void stopWorkersAtExit()
{
    if (!running.assembler)
        return;
    running.debug->log(QStringLiteral("Exit outside the event loop: orderly stop before the workers end"));
    running.assembler->stopOutsideEventLoop();
}

// A display plugin that cannot start ends the program inside QApplication. With
// the off-screen plugin named after it Qt falls back to that one, and heating
// control starts without the display.
void addOffscreenFallback()
{
    const QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    if (!platforms.isEmpty() && !platforms.split(';').contains("offscreen"))
        qputenv("QT_QPA_PLATFORM", platforms + ";offscreen");
}

// Why the controller has no screen to show, empty when it has one.
QString missingScreen(const QByteArray &requested)
{
    const QString wanted = QString::fromLocal8Bit(requested.split(';').value(0));
    if (!QGuiApplication::primaryScreen())
        return QStringLiteral("the display plugin \"%1\" found no screen").arg(QGuiApplication::platformName());
    if (QGuiApplication::platformName() == QLatin1String("offscreen") && !wanted.isEmpty()
        && !wanted.startsWith(QLatin1String("offscreen")))
        return QStringLiteral("the display plugin \"%1\" could not start").arg(wanted);
    return QString();
}

// The name of the History tab's air line, from `<history><airname>`; empty for the page's own.
QString historyAirName(const QDomElement &history)
{
    QString name;
    for (const QDomElement &child : xmlConfig::children(history)) {
        if (xmlConfig::tag(child) == QLatin1String("airname"))
            name = child.text().trimmed();
    }
    return name;
}

// The boiler counters read the boiler logic's element; without one there is nothing to count.
std::unique_ptr<boilerCounterRecorder> createBoilerCounters(const eventLoop &assembler, datastore *store)
{
    for (instrument *unit : assembler.instruments()) {
        if (qobject_cast<controlLogic *>(unit))
            return std::make_unique<boilerCounterRecorder>(
                store, boilerCounterRecorder::settings::fromElement(unit->configuration()));
    }
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    if (programVersion::printIfAsked(argc, argv, "hestavar"))
        return 0;
    // The PIN comes on standard input, never on the command line, where any
    // user of the machine could read it.
    if (argc == 2 && std::strcmp(argv[1], "--hash-pin") == 0)
        return servicePin::hashFromInput();
    // The stop helper runs after the controller has gone, when there may be no
    // screen at all: no widgets, no display, nothing but the boiler's card.
    if (std::any_of(argv + 1, argv + argc, [](const char *a) { return std::strcmp(a, "--safe-state") == 0; })) {
        QCoreApplication app(argc, argv);
        const commandLine line = commandLine::parse(QCoreApplication::arguments());
        if (!line.error.isEmpty()) {
            std::fprintf(stderr, "%s", qPrintable(line.errorText()));
            return 2;
        }
        return safeStateMode::run(line.prefix);
    }
    // The check reads and reports, and shows nothing: it runs where there is no screen.
    const bool checkOnly
        = std::any_of(argv + 1, argv + argc, [](const char *a) { return std::strcmp(a, "--check") == 0; });
    if (checkOnly && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's GLib event loop is there for GLib-based toolkits, which the
    // controller never hosts; the plain one costs less memory in every thread.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    touchScreen::fixPixels();
    const QByteArray requestedPlatform = qgetenv("QT_QPA_PLATFORM");
    if (!checkOnly)
        addOffscreenFallback();
    // Before anything that can take its time: a stop during the start must
    // still find the relays a crashed run left and switch the boiler off.
    if (!checkOnly)
        stopSignals::catchEarly();
    QApplication app(argc, argv);
    // Again: the display plugin (linuxfb's console handling) may have put its own in their place.
    if (!checkOnly)
        stopSignals::catchEarly();

    // After the application took out Qt's own options (-platform and the like).
    const commandLine line = commandLine::parse(QApplication::arguments());
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "%s", qPrintable(line.errorText()));
        return 2;
    }

    qRegisterMetaType<datastoreElementType>("datastoreElementType");
    qRegisterMetaType<netActionInfo>("netActionInfo");
    if (line.check)
        return configCheck::run(line.prefix);

    // Exists for components an installation registers with it later; nothing is at start-up.
    // Inside the service's log directory, the one place below /var/log it may write.
    fileDebugClient fileDBG(QStringLiteral("/var/log/heating/"));
    fileDBG.logLevel = 2;

    auto terminalDBG = std::make_unique<terminalDebugClient>();
    terminalDBG->logLevel = 1;

    auto systemDebug = std::make_unique<debugComponent>();
    systemDebug->configure(QStringLiteral("Heating Control System"), 0, -1);
    systemDebug->registerWithClient(terminalDBG.get());

    // A stop request during configuration waits for the event loop, where the
    // workers have started and take it up.
    stopSignals stop;

    auto store = std::make_unique<datastore>();
    systemDebug->addChild(store->debug.get());

    QCursor cursor(Qt::BlankCursor);
    QApplication::setOverrideCursor(cursor);
    QApplication::changeOverrideCursor(cursor);

    // Darken and clear the first virtual console behind the window. Their
    // results do not matter (no console, no rights): named, since a (void)
    // cast does not quiet glibc's warn_unused_result under _FORTIFY_SOURCE.
    [[maybe_unused]] const int darkened = std::system("sh -c \"TERM=linux setterm -foreground black >/dev/tty0\"");
    [[maybe_unused]] const int cleared
        = std::system("sh -c \"TERM=linux setterm -foreground black -clear all >/dev/tty0\"");

    QApplication::setApplicationName(QStringLiteral("Hestavar"));
    QApplication::setApplicationVersion(QStringLiteral("v1.0-1"));

    const QString confDir = line.prefix;

    auto waterTimer = std::make_unique<timer>(
        store.get(), QStringLiteral("waterTimer"), confDir + QStringLiteral("waterTimer.xml"));
    auto heatingTimer
        = std::make_unique<timer>(store.get(), QStringLiteral("heatTimer"), confDir + QStringLiteral("heatTimer.xml"));

    auto window = std::make_unique<mainWindow>(store.get(), waterTimer.get(), heatingTimer.get());
    touchScreen::applyLook(window.get());

    auto assembler = std::make_unique<eventLoop>(
        store.get(), systemDebug.get(), window.get(), waterTimer.get(), heatingTimer.get());
    // The first stop request lets the pump run its overrun; the second ends it.
    QObject::connect(&stop, &stopSignals::stopRequested, assembler.get(),
        [log = systemDebug.get(), loop = assembler.get()](int signalNumber) {
            log->log(QStringLiteral("Stop requested by signal %1").arg(signalNumber));
            loop->requestStop();
        });
    QObject::connect(assembler.get(), &eventLoop::readyToStop, &app, &QApplication::quit);
    // The timers carry no common instrument keys: their settings are their control files.
    assembler->addInstrument(QDomElement(), waterTimer.get());
    assembler->addInstrument(QDomElement(), heatingTimer.get());

    if (line.hasParent)
        systemDebug->setParentUUID(line.parentUuid);

    // Heating control never depends on the display: without a screen the plant
    // runs, telemetry and MQTT go on, and the alarm tells the installer.
    const QString noScreen = missingScreen(requestedPlatform);
    if (!noScreen.isEmpty()) {
        systemDebug->log(
            QStringLiteral("No usable screen: %1; running without the display").arg(noScreen), 0, debugMessage::error);
        store->alarms().raise(QStringLiteral("NoScreen"), QStringLiteral("No screen: %1").arg(noScreen));
    } else if (line.fullscreen) {
        // Without a window manager (a bare X server on the board) nobody else
        // resizes the window, so it is given the whole screen itself.
        window->setGeometry(QGuiApplication::primaryScreen()->geometry());
        window->showFullScreen();
    } else {
        window->setFixedWidth(800);
        window->setFixedHeight(480);
        window->show();
    }

    serviceMonitor monitor(store.get(), systemDebug.get());
    QObject::connect(&stop, &stopSignals::stopRequested, &monitor, &serviceMonitor::stopping);

    assembler->configureSystem(confDir + QStringLiteral("config.xml"));
    // Through a component of their own, so the start-up lines stay as they are.
    debugComponent configDebug;
    configDebug.configure(QStringLiteral("Configuration"), 0, -1);
    systemDebug->addChild(&configDebug);
    configAlarm::publish(
        store.get(), &configDebug, configReport::takeProblemsIn(confDir + QStringLiteral("config.xml")));
    if (!stop.followEventLoop())
        systemDebug->log(
            QStringLiteral("Cannot watch SIGTERM and SIGINT: they end the program without an orderly stop"), -1,
            debugMessage::error);
    running = { assembler.get(), systemDebug.get() };
    std::atexit(stopWorkersAtExit);
    // Before anything decides: a mode of Off or Holiday must hold from the first
    // cycle of the control logic, not after a start of the pump.
    householdState held(window->commands());
    systemDebug->addChild(held.debug());
    held.restore();
    assembler->start();
    historyRecorder history(store.get());
    systemDebug->addChild(history.debug());
    history.restore();
    history.start();
    const std::unique_ptr<boilerCounterRecorder> counters = createBoilerCounters(*assembler, store.get());
    if (counters) {
        systemDebug->addChild(counters->debug());
        counters->restore();
        counters->start();
    }
    auto *historyTab = new historyPage(&history, counters.get());
    const QString airName = historyAirName(assembler->historyElement());
    if (!airName.isEmpty())
        historyTab->setAirName(airName);
    historyTab->setClock24(window->clock24());
    window->addPage(historyTab, QStringLiteral("History"));
    monitor.started(*assembler);
    clockWatch clockCheck(store.get(), systemDebug.get());
    clockCheck.setUnsyncedMode(assembler->unsynced());
    // The timers work every answer out from the clock; a jump is published at once.
    QObject::connect(&clockCheck, &clockWatch::jumped, waterTimer.get(), &timer::takeSample);
    QObject::connect(&clockCheck, &clockWatch::jumped, heatingTimer.get(), &timer::takeSample);
    clockCheck.start();
    window->offerClockSetting(systemDebug.get());

    const int status = QApplication::exec();
    stop.ignoreLateSignals();
    running.assembler = nullptr;
    assembler->stopThreads();
    history.save();
    if (counters)
        counters->save();
    return status == 0 ? assembler->exitCode() : status;
}
