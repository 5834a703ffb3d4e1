/*
 * Runs the simulated installation: a timer advances the house model by scaled wall time, while
 * relay writes and commands change its inputs between steps. The thermostats are evaluated again
 * after each step and each accepted command, and readings() combines their contacts with relay
 * states and plant values on request. Active faults live in one set of "target/kind" keys that
 * readings and sensor writing consult, while bus faults leave as a signal. start() must come
 * before tick(), because it starts the clock that measures the steps.
 */
#include "virtualHouse.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <cmath>
#include <limits>

#include "eventReporter.h"
#include "relayCardModel.h"
#include "simCommand.h"

namespace
{

constexpr double pressureLowLimit = 1.0; // bar
constexpr double pressureHighLimit = 2.5; // bar

// Load currents in amperes.
constexpr float pumpCurrent = 0.35f;
constexpr float boilerStandbyCurrent = 0.15f;
constexpr float boilerFiringCurrent = 0.6f;
constexpr float valveMotorCurrent = 0.08f;

const QString card1 = QStringLiteral("card1");
const QString thermostatCard = QStringLiteral("thermostat");

// The enum value is the position in relays[], so a new relay also needs a larger array.
int index(virtualHouse::relay which)
{
    return static_cast<int>(which);
}

double rounded(double v)
{
    return std::round(v * 100.0) / 100.0;
}

} // namespace

// With these defaults the room contact closes at 19.75 and opens at 20.25 degrees, and the tank
// contact closes at 52.5 and opens at 57.5. The very first reading is compared with the setpoint
// alone.
virtualHouse::virtualHouse(eventReporter *events, const settings &s, QObject *parent)
    : QObject(parent),
      reporter(events),
      config(s),
      roomStat(20.0, 0.5),
      tankStat(55.0, 5.0),
      oneWire(sysfsWriter::root())
{
}

virtualHouse::~virtualHouse() = default;

QString virtualHouse::cardOf(relay which)
{
    return which == relay::pump || which == relay::boiler ? card1 : thermostatCard;
}

int virtualHouse::channelOf(relay which)
{
    return which == relay::pump || which == relay::valveMid ? 1 : 2;
}

QString virtualHouse::roleOf(relay which)
{
    switch (which) {
    case relay::pump:
        return QStringLiteral("pump");
    case relay::boiler:
        return QStringLiteral("boiler");
    case relay::valveMid:
        return QStringLiteral("valveMid");
    case relay::valveFull:
        return QStringLiteral("valveFull");
    }
    return QString();
}

void virtualHouse::start()
{
    wall.start();
    lastStep = 0;
    // The first call reports both contacts, so the event log has their starting states before the
    // timer runs.
    updateThermostats();
    writeFiles();
    lastFiles = 0;
    // A failure here is only reported; the simulation starts all the same.
    if (config.linkProc && !files.linkProcFiles())
        reporter->error(files.lastError());
    auto *stepTimer = new QTimer(this);
    connect(stepTimer, &QTimer::timeout, this, &virtualHouse::tick);
    stepTimer->start(config.tickMs);
}

void virtualHouse::tick()
{
    // The step is the time that really passed, not tickMs, so a late timer makes a longer step
    // instead of losing model time. At scale 60, 250 ms of wall time advance the model by 15
    // seconds.
    const qint64 now = wall.elapsed();
    house.advance((now - lastStep) / 1000.0 * config.timeScale);
    lastStep = now;
    updateThermostats();
    if (now - lastFiles >= config.fileMs) {
        writeFiles();
        lastFiles = now;
    }
    Q_EMIT readingsChanged();
}

bool virtualHouse::relayState(relay which) const
{
    return relays[index(which)];
}

qint64 virtualHouse::now() const
{
    return reporter->now();
}

void virtualHouse::relayWritten(relay which, bool on, qint64 at)
{
    bool &current = relays[index(which)];
    // A repeated write of the same state ends here, without a report or a change to the model.
    if (current == on)
        return;
    current = on;
    reporter->relay(cardOf(which), channelOf(which), roleOf(which), on, at);

    // The model's inputs are all set again from relays[], since the valve route depends on both
    // valve relays together.
    house.setPump(relays[index(relay::pump)]);
    house.setBoiler(relays[index(relay::boiler)]);
    house.setRoute(houseModel::routeFor(relays[index(relay::valveMid)], relays[index(relay::valveFull)]));

    // Plant safety: a firing boiler with no circulation overheats its exchanger.
    const bool nowUnsafe = relays[index(relay::boiler)] && !relays[index(relay::pump)];
    // The flag limits reports to the edges: the fault begins when the boiler is on without the
    // pump, and ends when the pump starts or the boiler stops.
    if (nowUnsafe != unsafe) {
        unsafe = nowUnsafe;
        reporter->fault(QStringLiteral("boilerWithoutPump"), unsafe, QJsonObject(), at);
    }
    Q_EMIT readingsChanged();
}

// Looks at the order of writes, which the final relay states cannot show. Boiler on followed by a
// pump write is reported; the pump written once, ahead of the boiler, is not. The unsafe flag is
// left alone, as it follows the resulting states in relayWritten().
void virtualHouse::relaysWrittenTogether(const QVector<QPair<relay, bool>> &writes, qint64 at)
{
    bool boilerFirst = false;
    for (const QPair<relay, bool> &w : writes) {
        if (w.first == relay::boiler && w.second)
            boilerFirst = true;
        if (w.first == relay::pump && boilerFirst) {
            const QJsonObject order { { QStringLiteral("order"), QStringLiteral("boiler written before the pump") } };
            // The condition is over once the batch is done, so its begin and end carry the same
            // time. The return limits this to one pair per batch.
            reporter->fault(QStringLiteral("boilerWithoutPump"), true, order, at);
            reporter->fault(QStringLiteral("boilerWithoutPump"), false, order, at);
            return;
        }
    }
}

bool virtualHouse::faultActive(const QString &target, const QString &kind) const
{
    // The key must have the form that setFault() builds, such as "flow/crc".
    return faults.contains(target + QLatin1Char('/') + kind);
}

quint8 virtualHouse::pressureStatus(double bar)
{
    // Both limits are themselves still normal: exactly 1.0 or 2.5 bar gives flagOK.
    if (bar < pressureLowLimit)
        return relayCardModel::flagLow;
    if (bar > pressureHighLimit)
        return relayCardModel::flagHigh;
    return relayCardModel::flagOK;
}

cardReadings virtualHouse::readings(const QString &card) const
{
    cardReadings r;
    if (card == card1) {
        // The fault flag goes with the NaN, so card1's status never calls an unreadable pressure
        // normal.
        if (faultActive(card1, QStringLiteral("nanpressure"))) {
            r.pressure[0] = std::numeric_limits<float>::quiet_NaN();
            r.pressureStatus[0] = relayCardModel::flagFault;
        } else {
            r.pressure[0] = static_cast<float>(house.pressure());
            r.pressureStatus[0] = pressureStatus(house.pressure());
        }
        // Flow channel 1 measures the hot-water circuit, channel 2 the heating circuit.
        r.flow[0] = static_cast<float>(house.coilFlow());
        r.flow[1] = static_cast<float>(house.heatingFlow());
        // Sense inputs: the pump's flow switch and the boiler's burner-on signal.
        r.sense[0] = house.primaryFlow() > 0.0;
        r.sense[1] = house.burnerFiring();
        // Currents follow the relay and not the flow, so a pump that is switched on but moves no
        // water still shows its load.
        r.current[0] = relays[index(relay::pump)] ? pumpCurrent : 0.0f;
        r.current[1]
            = relays[index(relay::boiler)] ? (house.burnerFiring() ? boilerFiringCurrent : boilerStandbyCurrent) : 0.0f;
    } else if (card == thermostatCard) {
        if (faultActive(thermostatCard, QStringLiteral("nanpressure")))
            r.pressure[0] = std::numeric_limits<float>::quiet_NaN();
        // These are the contacts stored by updateThermostats(), so the card senses the same states
        // that were last reported.
        r.sense[0] = roomClosed;
        r.sense[1] = tankClosed;
        r.current[0] = relays[index(relay::valveMid)] ? valveMotorCurrent : 0.0f;
        r.current[1] = relays[index(relay::valveFull)] ? valveMotorCurrent : 0.0f;
    }
    // An unknown card name matches neither branch and gets the readings as they were constructed.
    return r;
}

void virtualHouse::updateThermostats()
{
    const bool room = roomStat.update(house.roomTemperature());
    const bool tank = tankStat.update(house.tankTemperature());
    // The comparison needs the previous contact, so the members are overwritten only after both
    // reports.
    if (!thermostatsReported || room != roomClosed)
        reporter->thermostat(QStringLiteral("room"), room, house.roomTemperature());
    if (!thermostatsReported || tank != tankClosed)
        reporter->thermostat(QStringLiteral("tank"), tank, house.tankTemperature());
    roomClosed = room;
    tankClosed = tank;
    thermostatsReported = true;
}

void virtualHouse::writeFiles()
{
    writeSensor(QStringLiteral("flow"), config.flowSensor, house.flowTemperature());
    writeSensor(QStringLiteral("return"), config.returnSensor, house.returnTemperature());
    // The board's processor: warm, wandering slowly with the wall clock.
    const double cpu = 46.0 + 1.5 * std::sin(wall.elapsed() / 60000.0);
    if (!files.writeThermalZone(config.thermalZone, cpu))
        reporter->error(files.lastError());
}

void virtualHouse::writeSensor(const QString &target, const QString &id, double celsius)
{
    // A held reading replaces the model's value but does not shield the sensor from faults: it can
    // still be missing or fail its checksum.
    celsius = heldReadings.value(target, celsius);
    if (faultActive(target, QStringLiteral("missing"))) {
        // Unplugged: gone, and no error if it is gone already.
        if (QFileInfo::exists(oneWire.sensorDirectory(id)) && !oneWire.remove(id))
            reporter->error(QStringLiteral("Could not remove %1").arg(oneWire.sensorDirectory(id)));
    } else if (!oneWire.write(id, celsius, !faultActive(target, QStringLiteral("crc")))) {
        reporter->error(QStringLiteral("Could not write %1/w1_slave").arg(oneWire.sensorDirectory(id)));
    }
}

void virtualHouse::setFault(const QString &target, const QString &kind, bool active)
{
    const QString key = target + QLatin1Char('/') + kind;
    // Setting an active fault again, or clearing an inactive one, does nothing, so each begin and
    // end is reported once.
    if (faults.contains(key) == active)
        return;
    // The set has to change before the calls below, because writeFiles() looks the fault up in it.
    if (active)
        faults.insert(key);
    else
        faults.remove(key);
    reporter->fault(kind, active, { { QStringLiteral("target"), target } });
    // A NaN pressure is a matter of card content, which readings() supplies, so it is not
    // announced as a bus fault.
    if (simCommand::cardTargets().contains(target) && kind != QLatin1String("nanpressure"))
        Q_EMIT busFaultChanged(target, kind, active);
    // Writing at once lets the sensor fail or recover without waiting for the next periodic
    // rewrite.
    if (simCommand::sensorTargets().contains(target))
        writeFiles();
    // The boiler and the pump have one fault kind each in faultKinds(), so the target alone
    // decides what to set.
    if (target == QLatin1String("boiler"))
        house.setBurnerFault(active);
    if (target == QLatin1String("pump"))
        house.setPumpFault(active);
}

void virtualHouse::reject(const QString &line, const QString &reason)
{
    reporter->command(line, false, reason);
}

void virtualHouse::apply(const simCommand &c)
{
    switch (c.type) {
    // An invalid command leaves early, so it is reported as refused and changes nothing.
    case simCommand::kind::invalid:
        reject(c.text, c.error);
        return;
    case simCommand::kind::outside:
        house.setOutsideTemperature(c.value);
        break;
    case simCommand::kind::room:
        house.setRoomTemperature(c.value);
        break;
    case simCommand::kind::tank:
        house.setTankTemperature(c.value);
        break;
    // parse() lets only room and tank through, so whatever is not room means the tank. The next
    // two cases rely on this too.
    case simCommand::kind::setpoint:
        (c.target == QLatin1String("room") ? roomStat : tankStat).setSetpoint(c.value);
        break;
    case simCommand::kind::differential:
        (c.target == QLatin1String("room") ? roomStat : tankStat).setDifferential(c.value);
        break;
    case simCommand::kind::thermostat: {
        const thermostat::mode m = c.option == QLatin1String("open") ? thermostat::mode::heldOpen
            : c.option == QLatin1String("closed")                    ? thermostat::mode::heldClosed
                                                                     : thermostat::mode::automatic;
        (c.target == QLatin1String("room") ? roomStat : tankStat).setMode(m);
        break;
    }
    case simCommand::kind::sensor:
        if (c.option == QLatin1String("auto"))
            heldReadings.remove(c.target);
        else
            heldReadings.insert(c.target, c.value);
        writeFiles();
        break;
    case simCommand::kind::pressure:
        house.setColdPressure(c.value);
        break;
    case simCommand::kind::scale:
        // The next tick applies the new factor to the whole time since the last step, including
        // the part before this command.
        config.timeScale = c.value;
        break;
    case simCommand::kind::fault:
        setFault(c.target, c.option, true);
        break;
    case simCommand::kind::clear:
        setFault(c.target, c.option, false);
        break;
    case simCommand::kind::clearAll:
        // values() returns a separate list, so setFault() can remove keys from the set while the
        // loop runs. Each fault gets its own end report.
        for (const QString &key : faults.values()) {
            // For "flow/crc" the slash is at 4, which gives the target "flow" and the kind "crc".
            const int slash = key.indexOf(QLatin1Char('/'));
            setFault(key.left(slash), key.mid(slash + 1), false);
        }
        break;
    case simCommand::kind::status:
    case simCommand::kind::note:
        break;
    }
    // The order of the event lines is fixed here: faults changed by the command come before its
    // own line, and thermostat changes and the state come after it.
    reporter->command(c.text, true);
    updateThermostats();
    if (c.type == simCommand::kind::status)
        reportState();
    Q_EMIT readingsChanged();
}

void virtualHouse::reportState()
{
    QJsonObject relayStates;
    for (relay r : { relay::pump, relay::boiler, relay::valveMid, relay::valveFull })
        relayStates.insert(roleOf(r), relays[index(r)]);
    // A QSet has no defined order, so sorting makes equal sets of faults print alike.
    QStringList active = faults.values();
    active.sort();
    reporter->state({ { QStringLiteral("room"), rounded(house.roomTemperature()) },
        { QStringLiteral("tank"), rounded(house.tankTemperature()) },
        { QStringLiteral("outside"), rounded(house.outsideTemperature()) },
        { QStringLiteral("flow"), rounded(house.flowTemperature()) },
        { QStringLiteral("return"), rounded(house.returnTemperature()) },
        { QStringLiteral("pressure"), rounded(house.pressure()) },
        { QStringLiteral("roomSetpoint"), roomStat.setpoint() },
        { QStringLiteral("tankSetpoint"), tankStat.setpoint() },
        { QStringLiteral("roomDifferential"), roomStat.differential() },
        { QStringLiteral("tankDifferential"), tankStat.differential() }, { QStringLiteral("roomClosed"), roomClosed },
        { QStringLiteral("tankClosed"), tankClosed }, { QStringLiteral("burner"), house.burnerFiring() },
        { QStringLiteral("scale"), config.timeScale },
        { QStringLiteral("modelSeconds"), std::round(house.modelSeconds()) }, { QStringLiteral("relays"), relayStates },
        { QStringLiteral("faults"), QJsonArray::fromStringList(active) } });
}
