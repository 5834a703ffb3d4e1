/*
 * Drives a virtualHouse inside the test process with relay writes and parsed command lines, then
 * checks what comes out: JSON event lines, card readings, sensor files and the busFaultChanged
 * signal. Each test builds its own fixture, so relays, faults and captured lines do not carry
 * over. What the tests share is the temporary directory, which initTestCase() puts in the
 * environment before the first house exists. The results are mostly read straight after the call
 * that causes them; the time scale test instead lets the event loop run.
 */
#include <QtTest>
#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "eventReporter.h"
#include "simCommand.h"
#include "virtualHouse.h"

using relay = virtualHouse::relay;
Q_DECLARE_METATYPE(QList<int>)

namespace
{

// The house with its event lines captured.
struct fixture {
    QBuffer out;
    // Members are built in this order and destroyed in reverse: the reporter needs the buffer's
    // address and the house the reporter's, so the house must come last.
    eventReporter events { &out };
    virtualHouse house;

    explicit fixture(const virtualHouse::settings &s = virtualHouse::settings()) : house(&events, s)
    {
        // Runs after the house is constructed, so a line written by its constructor would find the
        // buffer closed and not be captured.
        out.open(QIODevice::ReadWrite);
    }

    // Parses the whole buffer again on each call. Nothing is removed, so counts run from the start
    // of the test. An empty event name returns the lines of every event.
    QList<QJsonObject> lines(const QString &event = QString()) const
    {
        QList<QJsonObject> found;
        for (const QByteArray &line : out.data().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            // Splitting leaves an empty piece after the last newline, which parses to an empty
            // object and is dropped here. Text that is not a JSON object vanishes the same way, so
            // tests should check counts as well as contents.
            if (!o.isEmpty() && (event.isEmpty() || o.value(QStringLiteral("event")).toString() == event))
                found.append(o);
        }
        return found;
    }

    void run(const QString &line) { house.apply(simCommand::parse(line)); }
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A missing file and an empty one both give an empty array; where absence matters, the tests
    // use QFile::exists().
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_virtualHouse : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void relayLinesOnChangeOnly();
    void boilerWithoutPumpIsAFault_data();
    void boilerWithoutPumpIsAFault();
    void boilerWrittenBeforeThePumpInOneBatch_data();
    void boilerWrittenBeforeThePumpInOneBatch();
    void readingsFollowThePlant();
    void nanPressureFault();
    void thermostatsFromCommands();
    void commandsAreAcknowledged();
    void sensorFilesAndTheirFaults();
    void busFaultsAreHandedOn();
    void timeScaleRunsTheModelFaster();

private:
    QTemporaryDir root;
};

void tst_virtualHouse::initTestCase()
{
    QVERIFY(root.isValid());
    // Must be set before a fixture is built. The sensor files are then expected below this
    // directory and not in the machine's own /sys.
    qputenv("HESTAVAR_SYSROOT", root.path().toLocal8Bit());
}

void tst_virtualHouse::relayLinesOnChangeOnly()
{
    fixture f;
    // The pump is already off, so this write gives no line, and neither does the second "on"
    // below: four writes, two lines.
    f.house.relayWritten(relay::pump, false);
    f.house.relayWritten(relay::pump, true);
    f.house.relayWritten(relay::pump, true);
    f.house.relayWritten(relay::valveFull, true);
    const QList<QJsonObject> r = f.lines(QStringLiteral("relay"));
    QCOMPARE(r.size(), 2);
    QCOMPARE(r.at(0).value(QStringLiteral("card")).toString(), QStringLiteral("card1"));
    QCOMPARE(r.at(0).value(QStringLiteral("channel")).toInt(), 1);
    QCOMPARE(r.at(0).value(QStringLiteral("role")).toString(), QStringLiteral("pump"));
    QCOMPARE(r.at(0).value(QStringLiteral("on")).toBool(), true);
    QCOMPARE(r.at(1).value(QStringLiteral("card")).toString(), QStringLiteral("thermostat"));
    QCOMPARE(r.at(1).value(QStringLiteral("channel")).toInt(), 2);
    QVERIFY(r.at(1).contains(QStringLiteral("t")));
    QVERIFY(f.house.model().pumpRunning());
    // The full valve output alone, without the mid one, selects the hot-water route.
    QCOMPARE(f.house.model().currentRoute(), houseModel::route::hotWater);
}

void tst_virtualHouse::boilerWithoutPumpIsAFault_data()
{
    // Relay writes as (relay, on) pairs, and the "active" values of the fault lines they must give.
    QTest::addColumn<QList<int>>("writes");
    QTest::addColumn<QList<bool>>("faultLines");
    const int pump = int(relay::pump);
    const int boiler = int(relay::boiler);
    QTest::newRow("pump first, boiler off first")
        << QList<int> { pump, 1, boiler, 1, boiler, 0, pump, 0 } << QList<bool> {};
    QTest::newRow("boiler alone") << QList<int> { boiler, 1, boiler, 0 } << QList<bool> { true, false };
    // The fault is judged after each write: stopping the pump raises it, starting the pump again
    // clears it, though the boiler stays on throughout.
    QTest::newRow("pump stops under a running boiler")
        << QList<int> { pump, 1, boiler, 1, pump, 0, pump, 1 } << QList<bool> { true, false };
    QTest::newRow("valve outputs do not matter")
        << QList<int> { int(relay::valveMid), 1, pump, 1, boiler, 1 } << QList<bool> {};
}

void tst_virtualHouse::boilerWithoutPumpIsAFault()
{
    QFETCH(QList<int>, writes);
    QFETCH(QList<bool>, faultLines);
    fixture f;
    // Takes two entries per step, so a row needs an even number of them: { boiler, 1, boiler, 0 }
    // becomes boiler on, then boiler off.
    for (int i = 0; i < writes.size(); i += 2)
        f.house.relayWritten(static_cast<relay>(writes.at(i)), writes.at(i + 1) != 0);
    QList<bool> seen;
    for (const QJsonObject &o : f.lines(QStringLiteral("fault"))) {
        QCOMPARE(o.value(QStringLiteral("fault")).toString(), QStringLiteral("boilerWithoutPump"));
        seen.append(o.value(QStringLiteral("active")).toBool());
    }
    // Compares the whole sequence, so a surplus or repeated fault line fails as well as a missing
    // one.
    QCOMPARE(seen, faultLines);
}

void tst_virtualHouse::boilerWrittenBeforeThePumpInOneBatch_data()
{
    // One batch's relay writes as (relay, on) pairs; whether it is a fault.
    QTest::addColumn<QList<int>>("writes");
    QTest::addColumn<bool>("fault");
    const int pump = int(relay::pump);
    const int boiler = int(relay::boiler);
    QTest::newRow("pump, then boiler on") << QList<int> { pump, 1, boiler, 1 } << false;
    QTest::newRow("boiler on, then pump") << QList<int> { boiler, 1, pump, 1 } << true;
    // Only switching the boiler on ahead of the pump counts; switching it off first is the proper
    // order.
    QTest::newRow("boiler off, then pump on for the overrun") << QList<int> { boiler, 0, pump, 1 } << false;
    QTest::newRow("boiler off, then pump off") << QList<int> { boiler, 0, pump, 0 } << false;
    // Without a pump write in the batch there is no order to judge. The same write through
    // relayWritten() does raise the fault, as the test above shows.
    QTest::newRow("boiler on alone") << QList<int> { boiler, 1 } << false;
}

// Judged by order alone: the pump may already run, the card's registers still
// take the boiler first.
void tst_virtualHouse::boilerWrittenBeforeThePumpInOneBatch()
{
    QFETCH(QList<int>, writes);
    QFETCH(bool, fault);
    fixture f;
    QVector<QPair<relay, bool>> batch;
    for (int i = 0; i < writes.size(); i += 2)
        batch.append({ static_cast<relay>(writes.at(i)), writes.at(i + 1) != 0 });
    f.house.relaysWrittenTogether(batch);
    QList<bool> seen;
    for (const QJsonObject &o : f.lines(QStringLiteral("fault"))) {
        QCOMPARE(o.value(QStringLiteral("fault")).toString(), QStringLiteral("boilerWithoutPump"));
        QCOMPARE(o.value(QStringLiteral("order")).toString(), QStringLiteral("boiler written before the pump"));
        seen.append(o.value(QStringLiteral("active")).toBool());
    }
    // A wrong order is over as soon as it happens, so one batch gives the raised and the cleared
    // line together.
    const QList<bool> expected = fault ? QList<bool> { true, false } : QList<bool>();
    QCOMPARE(seen, expected);
}

void tst_virtualHouse::readingsFollowThePlant()
{
    fixture f;
    cardReadings c = f.house.readings(QStringLiteral("card1"));
    QCOMPARE(c.current[0], 0.0f);
    QCOMPARE(c.flow[0], 0.0f);
    QVERIFY(!c.sense[0]);
    QCOMPARE(int(c.pressureStatus[0]), 0x04);
    // The second pressure channel differs from the first even on a fresh house.
    QCOMPARE(int(c.pressureStatus[1]), 0xFF);

    f.house.relayWritten(relay::pump, true);
    f.house.relayWritten(relay::boiler, true);
    f.house.relayWritten(relay::valveMid, true);
    c = f.house.readings(QStringLiteral("card1"));
    QVERIFY(c.current[0] > 0.1f);
    QVERIFY(c.current[1] > 0.1f);
    // Mid alone sends the water both ways: hot-water circuit on 1, heating on 2.
    QVERIFY(c.flow[0] > 0.0f);
    QVERIFY(c.flow[1] > 0.0f);
    QCOMPARE(double(c.flow[0] + c.flow[1]), f.house.model().primaryFlow());
    // Closing the mid valve stops circuit 1 at once. The checks on c further down still use the
    // copy read before this.
    f.house.relayWritten(relay::valveMid, false);
    QCOMPARE(f.house.readings(QStringLiteral("card1")).flow[0], 0.0f);
    f.house.relayWritten(relay::valveMid, true);
    QVERIFY(c.sense[0]);
    QVERIFY(c.sense[1]);
    // The reading is a float, so the model's double is narrowed the same way first; otherwise the
    // rounding could exceed what QCOMPARE tolerates.
    QCOMPARE(double(c.pressure[0]), double(float(f.house.model().pressure())));
    const cardReadings t = f.house.readings(QStringLiteral("thermostat"));
    // The valve outputs sit on the thermostat card: the mid valve draws current at index 0, while
    // index 1 stays at zero.
    QVERIFY(t.current[0] > 0.0f);
    QCOMPARE(t.current[1], 0.0f);

    // The status follows the pressure: 0x02 at 0.5 and 0x08 at 2.8, against 0x04 at the start.
    f.run(QStringLiteral("pressure 0.5"));
    QCOMPARE(int(f.house.readings(QStringLiteral("card1")).pressureStatus[0]), 0x02);
    f.run(QStringLiteral("pressure 2.8"));
    QCOMPARE(int(f.house.readings(QStringLiteral("card1")).pressureStatus[0]), 0x08);
}

void tst_virtualHouse::nanPressureFault()
{
    fixture f;
    f.run(QStringLiteral("fault card1 nanpressure"));
    cardReadings c = f.house.readings(QStringLiteral("card1"));
    // NaN is not equal even to itself, hence isnan() and not a comparison.
    QVERIFY(std::isnan(c.pressure[0]));
    QCOMPARE(int(c.pressureStatus[0]), 0x01);
    const QList<QJsonObject> faults = f.lines(QStringLiteral("fault"));
    QCOMPARE(faults.size(), 1);
    QCOMPARE(faults.at(0).value(QStringLiteral("fault")).toString(), QStringLiteral("nanpressure"));
    QCOMPARE(faults.at(0).value(QStringLiteral("target")).toString(), QStringLiteral("card1"));
    QCOMPARE(faults.at(0).value(QStringLiteral("active")).toBool(), true);
    f.run(QStringLiteral("clear all"));
    c = f.house.readings(QStringLiteral("card1"));
    QVERIFY(std::isfinite(c.pressure[0]));
    QCOMPARE(f.lines(QStringLiteral("fault")).last().value(QStringLiteral("active")).toBool(), false);
}

void tst_virtualHouse::thermostatsFromCommands()
{
    fixture f;
    f.run(QStringLiteral("room 22"));
    // This is the base for the counts below: the new setpoint makes it 3, and the three commands
    // after that bring it to 6.
    QCOMPARE(f.lines(QStringLiteral("thermostat")).size(), 2);
    QVERIFY(!f.house.readings(QStringLiteral("thermostat")).sense[0]);

    // At 22 degrees the contact was open; raising the setpoint to 23 closes it without the
    // temperature moving. Index 0 of sense is the room, index 1 the tank.
    f.run(QStringLiteral("setpoint room 23"));
    QList<QJsonObject> t = f.lines(QStringLiteral("thermostat"));
    QCOMPARE(t.size(), 3);
    QCOMPARE(t.last().value(QStringLiteral("name")).toString(), QStringLiteral("room"));
    QCOMPARE(t.last().value(QStringLiteral("closed")).toBool(), true);
    QCOMPARE(t.last().value(QStringLiteral("temperature")).toDouble(), 22.0);
    QVERIFY(f.house.readings(QStringLiteral("thermostat")).sense[0]);

    f.run(QStringLiteral("thermostat room open"));
    QVERIFY(!f.house.readings(QStringLiteral("thermostat")).sense[0]);
    // The tank starts below its setpoint, so its contact starts closed.
    QVERIFY(f.house.readings(QStringLiteral("thermostat")).sense[1]);
    f.run(QStringLiteral("tank 60"));
    QVERIFY(!f.house.readings(QStringLiteral("thermostat")).sense[1]);
    // Ends the forced open state, and since 22 is still below 23 the contact closes again.
    f.run(QStringLiteral("thermostat room auto"));
    t = f.lines(QStringLiteral("thermostat"));
    QCOMPARE(t.size(), 6);
    QCOMPARE(t.last().value(QStringLiteral("closed")).toBool(), true);
}

void tst_virtualHouse::commandsAreAcknowledged()
{
    fixture f;
    f.run(QStringLiteral("outside -3"));
    // Refused input is acknowledged too, with ok false and the error text, so the four inputs here
    // give four command lines.
    f.house.reject(QStringLiteral("bogus"), QStringLiteral("unknown command \"bogus\""));
    f.run(QStringLiteral("differential tank -3"));
    f.run(QStringLiteral("status"));
    const QList<QJsonObject> c = f.lines(QStringLiteral("command"));
    QCOMPARE(c.size(), 4);
    QCOMPARE(c.at(0).value(QStringLiteral("ok")).toBool(), true);
    QCOMPARE(c.at(1).value(QStringLiteral("ok")).toBool(), false);
    QCOMPARE(c.at(1).value(QStringLiteral("error")).toString(), QStringLiteral("unknown command \"bogus\""));
    const QList<QJsonObject> s = f.lines(QStringLiteral("state"));
    QCOMPARE(s.size(), 1);
    QCOMPARE(s.at(0).value(QStringLiteral("outside")).toDouble(), -3.0);
    // A differential is a width: its sign does not matter.
    QCOMPARE(s.at(0).value(QStringLiteral("tankDifferential")).toDouble(), 3.0);
    QCOMPARE(s.at(0).value(QStringLiteral("relays")).toObject().value(QStringLiteral("pump")).toBool(), false);
}

void tst_virtualHouse::sensorFilesAndTheirFaults()
{
    virtualHouse::settings s;
    s.flowSensor = QStringLiteral("28-0000000000f1");
    s.thermalZone = 3;
    fixture f(s);
    // Set before start() so that the first files already carry it: 41.0 degrees is written in
    // thousandths, as t=41000.
    f.house.model().setWaterTemperature(41.0);
    f.house.start();
    const QString flow = root.path() + QStringLiteral("/sys/bus/w1/devices/28-0000000000f1/w1_slave");
    QVERIFY(readAll(flow).contains("t=41000"));
    QVERIFY(readAll(flow).contains(" YES\n"));
    QVERIFY(QFile::exists(root.path() + QStringLiteral("/sys/class/thermal/thermal_zone3/temp")));

    f.run(QStringLiteral("fault flow crc"));
    QVERIFY(readAll(flow).contains(" NO\n"));
    // The crc fault is still active here. The two are kept apart, so clearing missing brings the
    // file back with NO, and only clearing crc restores YES.
    f.run(QStringLiteral("fault flow missing"));
    QVERIFY(!QFile::exists(flow));
    f.run(QStringLiteral("clear flow missing"));
    QVERIFY(readAll(flow).contains(" NO\n"));
    f.run(QStringLiteral("clear flow crc"));
    QVERIFY(readAll(flow).contains(" YES\n"));
    QVERIFY(f.lines(QStringLiteral("error")).isEmpty());
}

void tst_virtualHouse::busFaultsAreHandedOn()
{
    fixture f;
    QSignalSpy spy(&f.house, &virtualHouse::busFaultChanged);
    QVERIFY(spy.isValid());
    f.run(QStringLiteral("fault thermostat missing"));
    // Repeating an active fault must not signal again.
    f.run(QStringLiteral("fault thermostat missing"));
    f.run(QStringLiteral("fault card1 nanpressure"));
    f.run(QStringLiteral("fault return crc"));
    f.run(QStringLiteral("clear all"));
    // Five commands, two signals: the bus fault raised and then cleared. The NaN pressure and the
    // sensor fault do not appear here, though "clear all" ends the sensor fault too, as the last
    // check shows.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0), (QList<QVariant> { QStringLiteral("thermostat"), QStringLiteral("missing"), true }));
    QCOMPARE(spy.at(1), (QList<QVariant> { QStringLiteral("thermostat"), QStringLiteral("missing"), false }));
    QVERIFY(!f.house.faultActive(QStringLiteral("return"), QStringLiteral("crc")));
}

void tst_virtualHouse::timeScaleRunsTheModelFaster()
{
    virtualHouse::settings s;
    s.timeScale = 600.0;
    // At factor 600 a tick of 20 ms is worth 12 model seconds, so 300 model seconds take about
    // half a second.
    s.tickMs = 20;
    fixture f(s);
    f.house.start();
    QElapsedTimer wall;
    wall.start();
    // Processes events while it waits, which lets the house's ticks run.
    QTRY_VERIFY_WITH_TIMEOUT(f.house.model().modelSeconds() >= 300.0, 10000);
    // 300 model seconds in well under 300 wall seconds, and no faster than the factor allows.
    QVERIFY(wall.elapsed() < 60000);
    // The 100 ms allow for the clock being started after the house. With 500 ms elapsed the limit
    // is 600 * 0.6 = 360 model seconds.
    QVERIFY(f.house.model().modelSeconds() <= 600.0 * (wall.elapsed() + 100) / 1000.0);
    f.run(QStringLiteral("scale 1"));
    const double before = f.house.model().modelSeconds();
    QTest::qWait(300);
    // At factor 1 the wait adds about 0.3 model seconds; at the old factor it would add about 180.
    // The limit of 5 leaves room for a slow machine.
    QVERIFY(f.house.model().modelSeconds() - before < 5.0);
}

// Creates a QCoreApplication, which supplies the event loop for the timed test without needing a
// display.
QTEST_GUILESS_MAIN(tst_virtualHouse)
#include "tst_virtualHouse.moc"
