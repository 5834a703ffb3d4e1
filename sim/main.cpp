/*
 * Builds a simulated heating installation in one process and runs it on the Qt event loop until
 * something asks it to stop. Options become the house's settings and starting values. Each relay
 * card then gets a bus server on its own thread, and commands from standard input or a socket go
 * by signal to the house, while events leave as lines on standard output. Objects are declared so
 * that whatever others point to is destroyed later than its users. The ready event comes after
 * every socket is served, and the stopped event after the bus threads have ended.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QList>
#include <QPair>

#include <cstdio>
#include <unistd.h>
#include <memory>
#include <vector>

#include "bme280Model.h"
#include "cardBinding.h"
#include "commandReader.h"
#include "eventReporter.h"
#include "gpioChipServer.h"
#include "i2cBusServer.h"
#include "i2cBusThread.h"
#include "programVersion.h"
#include "relayCardModel.h"
#include "simCommand.h"
#include "stopSignals.h"
#include "sysfsWriter.h"
#include "virtualHouse.h"

namespace
{

// Fixed values: of the three quantities the BME280 reports, only the temperature follows the
// house.
constexpr double standardAirPressure = 101325.0; // Pa
constexpr double roomHumidity = 45.0; // %RH

// One row of the option table. The fallback is text because the parser stores defaults as strings,
// so a default passes through the same conversion as a typed value.
struct option {
    const char *name;
    const char *description;
    const char *fallback;
};

// Every option takes a value; the defaults are those of examples/virtual-house.
const option options[] = {
    { "card1", "Socket path of the boiler card's bus.", "card1.i2c" },
    { "thermostat", "Socket path of the thermostat card's bus.", "thermostat.i2c" },
    { "control", "Socket path for commands (none by default; standard input always works).", "" },
    { "scale", "Model seconds per wall second (house model only).", "1" },
    { "outside", "Outside temperature at start, degC.", "5" },
    { "room", "Room temperature at start, degC.", "20" },
    { "tank", "Tank temperature at start, degC.", "50" },
    { "room-setpoint", "Room thermostat setpoint, degC.", "20" },
    { "room-differential", "Room thermostat switching differential, K.", "0.5" },
    { "tank-setpoint", "Tank thermostat setpoint, degC.", "55" },
    { "tank-differential", "Tank thermostat switching differential, K.", "5" },
    { "flow-sensor", "One-wire id of the flow pipe sensor.", "28-0000075a1f01" },
    { "return-sensor", "One-wire id of the return pipe sensor.", "28-0000075a1f02" },
    { "zone", "Thermal zone number to write.", "0" },
};

// Converts the whole text in the C locale, so "5,5" fails where "5.5" works. On failure `*value`
// becomes 0 and the message names the option, so the caller only has to return.
bool number(const QCommandLineParser &p, const QString &name, double *value)
{
    bool ok = false;
    *value = p.value(name).toDouble(&ok);
    if (!ok)
        std::fprintf(
            stderr, "hestavar-sim: --%s wants a number, not \"%s\"\n", qPrintable(name), qPrintable(p.value(name)));
    return ok;
}

} // namespace

// Returns 2 for an unusable option value or an unset root, 1 when standard output or a socket
// cannot be opened, and otherwise the status of the event loop.
int main(int argc, char *argv[])
{
    // Answered ahead of all set-up, so the version can be asked for without HESTAVAR_SYSROOT.
    if (programVersion::printIfAsked(argc, argv, "hestavar-sim"))
        return 0;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hestavar-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The virtual installation: serves the two card buses the controller expects, models the house, "
                       "writes one-wire and thermal-zone files under $HESTAVAR_SYSROOT, reports events as JSON lines "
                       "on standard output and takes commands on standard input."));
    parser.addHelpOption();
    for (const option &o : options) {
        QString help = QString::fromLatin1(o.description);
        if (*o.fallback)
            help += QStringLiteral(" Default: %1.").arg(QString::fromLatin1(o.fallback));
        parser.addOption(
            { QString::fromLatin1(o.name), help, QStringLiteral("value"), QString::fromLatin1(o.fallback) });
    }
    parser.addOption({ QStringLiteral("quit-at-end-of-input"),
        QStringLiteral("Stop when standard input ends, as when the program that started it is gone.") });
    // Kept out of the table because it has no default: whether it was given at all decides if a
    // chip is served.
    parser.addOption({ QStringLiteral("gpio-chip"),
        QStringLiteral(
            "Serve a GPIO chip of 32 lines (GPIO0 to GPIO31) at this path, e.g. $HESTAVAR_SYSROOT/dev/gpiochip0, "
            "for power switching by chip and line."),
        QStringLiteral("path") });
    parser.addOption({ QStringLiteral("link-proc"),
        QStringLiteral("Point the controller's /proc reads under the root at the real files.") });
    // Prints the help or reports an unknown option and exits by itself, so nothing below runs in
    // those cases.
    parser.process(app);

    if (!sysfsWriter::rootIsSet()) {
        std::fprintf(stderr,
            "hestavar-sim: HESTAVAR_SYSROOT is not set; the simulator does not write to the "
            "real /sys. Point it at a folder the controller reads as well.\n");
        return 2;
    }

    virtualHouse::settings s;
    double scale = 1.0, outside = 0.0, room = 0.0, tank = 0.0, roomSet = 0.0, roomDiff = 0.0, tankSet = 0.0,
           tankDiff = 0.0, zone = 0.0;
    // Ties each numeric option to its variable. The zeros above are not defaults: every variable
    // is overwritten from the parser, or main returns.
    const QList<QPair<QString, double *>> numbers { { QStringLiteral("scale"), &scale },
        { QStringLiteral("outside"), &outside }, { QStringLiteral("room"), &room }, { QStringLiteral("tank"), &tank },
        { QStringLiteral("room-setpoint"), &roomSet }, { QStringLiteral("room-differential"), &roomDiff },
        { QStringLiteral("tank-setpoint"), &tankSet }, { QStringLiteral("tank-differential"), &tankDiff },
        { QStringLiteral("zone"), &zone } };
    for (const auto &n : numbers) {
        if (!number(parser, n.first, n.second))
            return 2;
    }
    // The scale is model seconds per wall second: 0 would freeze the model and a negative value
    // would run it backwards.
    if (scale <= 0.0) {
        std::fprintf(stderr, "hestavar-sim: --scale must be above 0\n");
        return 2;
    }
    s.timeScale = scale;
    s.flowSensor = parser.value(QStringLiteral("flow-sensor"));
    s.returnSensor = parser.value(QStringLiteral("return-sensor"));
    // The zone shares the conversion to double with the other numbers; the cast drops any
    // fraction, so 1.9 selects zone 1.
    s.thermalZone = static_cast<int>(zone);
    s.linkProc = parser.isSet(QStringLiteral("link-proc"));

    // The descriptor, not the C stream: stdio would hold lines back in its
    // buffer whenever standard output is a pipe.
    QFile out;
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        std::fprintf(stderr, "hestavar-sim: cannot write to standard output\n");
        return 1;
    }
    eventReporter events(&out);

    virtualHouse house(&events, s);
    // The starting state is in place before house.start(), so the model does not begin from other
    // values.
    house.model().setOutsideTemperature(outside);
    house.model().setRoomTemperature(room);
    house.model().setTankTemperature(tank);
    house.roomThermostat().setSetpoint(roomSet);
    house.roomThermostat().setDifferential(roomDiff);
    house.tankThermostat().setSetpoint(tankSet);
    house.tankThermostat().setDifferential(tankDiff);

    // One bus per card, each on a thread of its own so a slow controller
    // transaction never holds up the house. The controller's own BME280 shares
    // the boiler card's bus; it sits in the house and reads the room.
    QJsonObject buses;
    // Declared before the bus threads and so destroyed after them, because a bus server is given
    // its address.
    bme280Model environment;
    QObject::connect(&house, &virtualHouse::readingsChanged, &house, [&]() {
        environment.registers().setEnvironment(house.model().roomTemperature(), standardAirPressure, roomHumidity);
    });
    // The servers get raw pointers to these models. Holding them by unique_ptr keeps their
    // addresses fixed while the vector grows, and declaring them before `threads` makes them
    // outlive the buses.
    std::vector<std::unique_ptr<relayCardModel>> cards;
    std::vector<std::unique_ptr<i2cBusThread>> threads;
    // A target's name is also the name of the option with its socket path, so a new target needs a
    // row in the option table.
    for (const QString &name : simCommand::cardTargets()) {
        // Made absolute because the path is also reported in the ready event, whose reader may run
        // in another directory.
        const QString path = QFileInfo(parser.value(name)).absoluteFilePath();
        cards.push_back(std::make_unique<relayCardModel>());
        threads.push_back(std::make_unique<i2cBusThread>());
        if (!threads.back()->start(path)) {
            events.error(QStringLiteral("Cannot serve the %1 bus at %2").arg(name, path));
            return 1;
        }
        // Every card can use the same default address because each has a bus to itself.
        threads.back()->server()->addDevice(relayCardModel::defaultAddress, cards.back().get());
        new cardBinding(name, cards.back().get(), threads.back()->server(), &house, &house);
        if (name == QLatin1String("card1"))
            threads.back()->server()->addDevice(bme280Model::defaultAddress, &environment);
        buses.insert(name, path);
    }

    commandReader commands;
    // Connected before watch() and listen(), so a command that is already waiting finds its
    // receiver.
    QObject::connect(&commands, &commandReader::commandReceived, &house, &virtualHouse::apply);
    QObject::connect(&commands, &commandReader::commandRejected, &house, &virtualHouse::reject);
    commands.watch();
    // Queued because quit() has no effect before exec() runs: input that ends during start-up
    // still stops the program once the loop turns.
    if (parser.isSet(QStringLiteral("quit-at-end-of-input")))
        QObject::connect(&commands, &commandReader::inputEnded, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    const QString control = parser.value(QStringLiteral("control"));
    if (!control.isEmpty()) {
        const QString path = QFileInfo(control).absoluteFilePath();
        if (!commands.listen(path)) {
            events.error(QStringLiteral("Cannot serve the control socket at %1: %2").arg(path, commands.errorString()));
            return 1;
        }
        buses.insert(QStringLiteral("control"), path);
    }

    // Declared outside the block so that the chip is served until main returns.
    std::unique_ptr<gpioChipServer> chip;
    if (parser.isSet(QStringLiteral("gpio-chip"))) {
        QStringList names;
        for (int line = 0; line < 32; ++line)
            names << QStringLiteral("GPIO%1").arg(line);
        chip = std::make_unique<gpioChipServer>(names);
        const QString path = QFileInfo(parser.value(QStringLiteral("gpio-chip"))).absoluteFilePath();
        if (!chip->listen(path)) {
            events.error(QStringLiteral("Cannot serve the GPIO chip at %1: %2").arg(path, chip->errorString()));
            return 1;
        }
        // The house is only the context object here: a line change is reported as an event and
        // does not enter the model.
        QObject::connect(
            chip.get(), &gpioChipServer::lineChanged, &house, [&events](int line, bool on) { events.gpio(line, on); });
        buses.insert(QStringLiteral("gpiochip"), path);
    }

    stopSignals stop;
    // Leaving through the loop lets the code after exec() run. The signal number is ignored, so
    // both signals end with status 0.
    QObject::connect(&stop, &stopSignals::stopRequested, &app, [](int) { QCoreApplication::quit(); });
    // The bus threads run: a stop ends them in order.
    if (!stop.followEventLoop())
        events.error(QStringLiteral("Cannot watch SIGTERM and SIGINT"));

    house.start();
    buses.insert(QStringLiteral("sysroot"), QDir(sysfsWriter::root()).absolutePath());
    buses.insert(QStringLiteral("scale"), scale);
    // Sent last, so a program that waits for this line can connect to every path listed in it.
    events.ready(buses);

    const int status = QCoreApplication::exec();
    // The buses end while the card models and the BME280 they serve still exist, and before the
    // stopped event is written.
    for (auto &t : threads)
        t->stop();
    events.stopped();
    return status;
}
