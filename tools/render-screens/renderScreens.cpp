// render-screens [output directory] [config.xml]
//
// Builds the main window as the program does, fills the store with values
// typical of the virtual installation on a winter evening, and writes
// control.png, service.png and shutdown-dialog.png. Without arguments it writes
// to docs/screenshots/ of the source tree and assembles the instruments of the
// virtual installation's config.xml (or, while there is none, of a zone valve)
// so that their service panels show.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "datastore.h"
#include "debugComponent.h"
#include "eventLoop.h"
#include "mainWindow.h"
#include "programVersion.h"
#include "terminalDebugClient.h"
#include "timer.h"

namespace
{

// A Wednesday evening: the heating runs on its programme, the hot water is boosted.
QDateTime evening()
{
    return QDateTime(QDate(2026, 1, 14), QTime(17, 45));
}

const char heatProgramme[] = "<heatingtimer>"
                             "<period><title>Morning</title><daymask>31</daymask><starthour>6</starthour>"
                             "<startminute>30</startminute><duration>90</duration></period>"
                             "<period><title>Evening</title><daymask>127</daymask><starthour>16</starthour>"
                             "<startminute>30</startminute><duration>330</duration></period>"
                             "</heatingtimer>";
const char waterProgramme[] = "<heatingtimer>"
                              "<period><title>Morning</title><daymask>127</daymask><starthour>6</starthour>"
                              "<startminute>0</startminute><duration>60</duration></period>"
                              "<period><title>Evening</title><daymask>127</daymask><starthour>18</starthour>"
                              "<startminute>30</startminute><duration>60</duration></period>"
                              "</heatingtimer>";

const char valveOnly[] = "<telemetrydevice><instrument type=\"valve\"><name>Zone Valve</name></instrument>"
                         "</telemetrydevice>";

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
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

    QTemporaryDir programmes;
    const QString heatFile = programmes.filePath(QStringLiteral("heatTimer.xml"));
    const QString waterFile = programmes.filePath(QStringLiteral("waterTimer.xml"));
    const QString valveFile = programmes.filePath(QStringLiteral("config.xml"));
    if (!writeFile(heatFile, heatProgramme) || !writeFile(waterFile, waterProgramme)
        || !writeFile(valveFile, valveOnly)) {
        std::fprintf(stderr, "Could not write the configuration files\n");
        return 1;
    }

    terminalDebugClient terminal;
    terminal.logLevel = 1;
    debugComponent root;
    root.configure(QStringLiteral("Heating Control System"), 0, -1);
    root.registerWithClient(&terminal);

    datastore store;
    root.addChild(store.debug.get());
    timer water(&store, QStringLiteral("waterTimer"), waterFile, nullptr, evening);
    timer heat(&store, QStringLiteral("heatTimer"), heatFile, nullptr, evening);
    water.readCtrlFile();
    heat.readCtrlFile();
    water.boost();

    mainWindow window(&store, &water, &heat);
    window.setStyleSheet(QStringLiteral("background-color: black; color: white; font-size: 14px;"));
    window.setFixedSize(800, 480);

    // Only configured, never started: the panels show, nothing talks to a device.
    eventLoop assembler(&store, &root, &window, &water, &heat);
    assembler.configureSystem(QFile::exists(config) ? config : valveFile);

    const QList<QPair<const char *, QVariant>> values = {
        { "card1Flowrate2", 7.8 },
        { "card1Flowrate1", 0.0 },
        { "card1Pressure1", 1.42 },
        { "flowtemperature", 64.5 },
        { "returntemperature", 52.3 },
        { "SysTemperature", 23.1 },
        { "SysPressure", 1012.6 },
        { "SysHumidity", 41.27 },
        { "cpu", 8.42 },
        { "procMem", 61234 },
        { "card1Prs1OK", true },
        { "thermostatPower2Sense", false },
        { "thermostatPower1Sense", true },
        { "waterTimerOn", water.isOn() },
        { "heatTimerOn", heat.isOn() },
        { "card1Power2Control", true },
        { "card1Power1Control", true },
    };
    for (const auto &v : values)
        store.store(QString::fromLatin1(v.first), v.second);

    // The householder has overridden the room thermostat for the evening.
    window.findChild<QCheckBox *>(QStringLiteral("heatOvrChk"))->setChecked(true);
    window.show();
    // The status table follows the readings at the window's next clock tick.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabs"));
    bool ok = save(&window, outDir + QStringLiteral("/control.png"));
    tabs->setCurrentIndex(1);
    ok = save(&window, outDir + QStringLiteral("/service.png")) && ok;

    tabs->setCurrentIndex(0);
    window.findChild<QPushButton *>(QStringLiteral("shutdownBtn"))->click();
    auto *box = window.findChild<QMessageBox *>();
    ok = box && save(box, outDir + QStringLiteral("/shutdown-dialog.png")) && ok;
    if (box)
        box->button(QMessageBox::No)->click();
    return ok ? 0 : 1;
}
