/*
 * Runs a simulated house with neither programme ever on and no thermostat calling, so a boiler
 * start can only come from frost protection. One test follows a full cycle, from the start of pump
 * and boiler to a room 2 K above the frost temperature and the pump's overrun; the other breaks
 * the sensor in mid-burn and expects the stale limit to end it. Both work on positions in the
 * simulator's event list: later waits start from an earlier event, which also fixes the order.
 */
#include <QRegularExpression>
#include <QTest>

#include "houseChecks.h"
#include "plantInvariants.h"
#include "virtualInstallation.h"

using namespace houseChecks;

// A frost night in an empty house: no programme, thermostats satisfied, the
// thermostat card silent. The room falls below the frost temperature, the
// heating runs anyway, and stops once the room is 2 K above it. A frost sensor
// that cannot be read protects nothing: the boiler it fired stops.
class tst_houseFrost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void frostHeatsWhateverTheSchedule();
    void unreadableSensorProtectsNothing();
};

void tst_houseFrost::frostHeatsWhateverTheSchedule()
{
    constexpr double frostTemp = virtualInstallation::frostTemp;
    virtualInstallation house;
    const virtualInstallation::periods p;
    QVERIFY2(house.launchFrostNight(p, virtualInstallation::neverOn(), virtualInstallation::neverOn()),
        qPrintable(house.error()));

    int pumpOn = -1;
    // Fills pumpOn as well as returning the boiler's position; pumpOn is kept for the check that
    // the pump ran without a break.
    const int boilerOn = house.waitForFrostHeat(&pumpOn);
    QVERIFY2(boilerOn >= 0, qPrintable(house.error()));
    const double roomAtStart = house.status().value(QStringLiteral("room")).toDouble(100.0);
    QVERIFY2(roomAtStart < frostTemp + 2.0, qPrintable(QStringLiteral("room at %1 C").arg(roomAtStart)));

    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 40000, boilerOn);
    QVERIFY2(boilerOff >= 0, "frost protection never ended");
    const double roomAtEnd = house.status().value(QStringLiteral("room")).toDouble();
    QVERIFY2(roomAtEnd >= frostTemp + 2.0, qPrintable(QStringLiteral("frost protection ended at %1 C").arg(roomAtEnd)));
    QVERIFY(house.controllerLogged(QStringLiteral("Frost protection ended")));
    QVERIFY(house.controllerLogged(QRegularExpression(QStringLiteral("^Alarm cleared - Frost protection active: "))));
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, p.shutdown + 10000, boilerOff);
    QVERIFY2(pumpOff >= 0, "the pump never stopped");
    const QList<QJsonObject> lines = house.events();
    QVERIFY(between(lines, boilerOff, pumpOff) >= p.shutdown - timingSlackMs);
    // The pump may not drop out at any point while the boiler fires, or the boiler would heat
    // without flow.
    QVERIFY(!relayBetween(lines, QStringLiteral("pump"), false, pumpOn, boilerOff));

    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

void tst_houseFrost::unreadableSensorProtectsNothing()
{
    // One value serves as the configured stale limit, in the wait for the boiler to stop and as
    // the limit the invariants are checked with, so these cannot drift apart.
    constexpr int staleAfterMs = 3000;
    virtualInstallation house;
    const virtualInstallation::periods p;
    // The example's frost protection reads the return pipe.
    house.configure(QStringLiteral("controllogic"), QStringLiteral("staleafter"), QString::number(staleAfterMs));
    QVERIFY2(house.launch(p, virtualInstallation::neverOn(), virtualInstallation::neverOn(), {},
                 { QStringLiteral("thermostat room open"), QStringLiteral("thermostat tank open"),
                     QStringLiteral("sensor return 2") }),
        qPrintable(house.error()));

    const int boilerOn = house.waitForRelay(QStringLiteral("boiler"), true, 30000);
    QVERIFY2(boilerOn >= 0, "the frost protection never fired the boiler");
    // The sensor fails with its last reading below the frost temperature.
    const int fault = house.inject(QStringLiteral("fault return crc"));
    QVERIFY(fault >= 0);
    // The last good reading may come just before the fault, so the full 3000 ms can pass before
    // the input is stale; a logic period, a card poll and 10 s of margin are added to that.
    const int boilerOff
        = house.waitForRelay(QStringLiteral("boiler"), false, staleAfterMs + p.logic + p.cardPoll + 10000, fault);
    QVERIFY2(boilerOff >= 0, "the boiler ran on for a frost sensor that cannot be read");
    QVERIFY(house.controllerLogged(QStringLiteral("Alarm raised - Input stale: returntemperature")));
    QVERIFY(house.controllerLogged(QStringLiteral("Frost protection ended")));
    QVERIFY(house.waitForRelay(QStringLiteral("pump"), false, p.shutdown + 10000, boilerOff) >= 0);
    // Off it stays while the sensor is away.
    QVERIFY(house.waitForRelay(QStringLiteral("boiler"), true, staleAfterMs, boilerOff) < 0);

    plantInvariants::limits l = p.limits();
    l.staleAfterMs = staleAfterMs;
    const QList<QJsonObject> lines = house.events();
    // QFAIL returns from the test, so only the first violation found in the whole event list is
    // reported.
    for (const plantInvariants::violation &v : plantInvariants(l).check(lines))
        QFAIL(qPrintable(plantInvariants::describe(lines, v)));
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

QTEST_MAIN(tst_houseFrost)
#include "tst_houseFrost.moc"
