#include <QTest>

#include "houseChecks.h"
#include "virtualInstallation.h"

using namespace houseChecks;

// The tank calls for heat; the valve sends the water to the coil, to both
// circuits when the room calls too, and the tank is heated until satisfied.
class tst_houseHotWater : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tankCallsForHeatAndIsSatisfied();
};

void tst_houseHotWater::tankCallsForHeatAndIsSatisfied()
{
    virtualInstallation house;
    const virtualInstallation::periods p;
    QVERIFY2(
        house.prepare(p, virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn()), qPrintable(house.error()));
    QVERIFY2(house.startSimulator({ QStringLiteral("--scale"), QStringLiteral("600"), QStringLiteral("--room"),
                 QStringLiteral("21"), QStringLiteral("--tank"), QStringLiteral("45") }),
        qPrintable(house.error()));
    // The room is satisfied; the cold tank is held calling until the valve has been checked.
    house.send(QStringLiteral("thermostat room open"));
    house.send(QStringLiteral("thermostat tank closed"));
    QVERIFY2(house.startController(), qPrintable(house.error()));

    const int pumpOn = house.waitForRelay(QStringLiteral("pump"), true, 30000);
    QVERIFY2(pumpOn >= 0, "the pump never started");
    const int boilerOn = house.waitForRelay(QStringLiteral("boiler"), true, 30000, pumpOn);
    QVERIFY2(boilerOn >= 0, "the boiler never started");
    QList<QJsonObject> lines = house.events();
    QVERIFY(at(lines, boilerOn) - at(lines, pumpOn) >= p.startup - timingSlackMs);

    // Hot water alone: mid and full on.
    QVERIFY(house.waitForRelay(QStringLiteral("valveMid"), true, 30000) >= 0);
    QVERIFY(house.waitForRelay(QStringLiteral("valveFull"), true, 30000) >= 0);

    // The room calls as well: both ways, mid on and full off; then hot water alone again.
    int from = house.events().size();
    house.send(QStringLiteral("thermostat room closed"));
    int step = house.waitForRelay(QStringLiteral("valveFull"), false, 30000, from);
    QVERIFY2(step >= 0, "the valve never opened to both circuits");
    QMap<QString, bool> relays = house.relays();
    QCOMPARE(relays.value(QStringLiteral("valveMid")), true);
    QCOMPARE(relays.value(QStringLiteral("pump")), true);
    QCOMPARE(relays.value(QStringLiteral("boiler")), true);
    from = house.events().size();
    house.send(QStringLiteral("thermostat room open"));
    QVERIFY(house.waitForRelay(QStringLiteral("valveFull"), true, 30000, from) >= 0);

    // Let the tank's thermostat follow its temperature: the coil heats it past its setpoint.
    from = house.events().size();
    house.send(QStringLiteral("thermostat tank auto"));
    const int satisfied = house.waitForThermostat(QStringLiteral("tank"), false, 60000, from);
    QVERIFY2(satisfied >= 0, "the tank never reached its setpoint");
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 30000, satisfied);
    QVERIFY(boilerOff >= 0);
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, 30000, boilerOff);
    QVERIFY(pumpOff >= 0);
    lines = house.events();
    QVERIFY2(at(lines, pumpOff) - at(lines, boilerOff) >= p.shutdown - timingSlackMs,
        qPrintable(QStringLiteral("pump %1 ms after the boiler").arg(at(lines, pumpOff) - at(lines, boilerOff))));
    // No demand left: the valve returns to rest.
    QVERIFY(house.waitForRelay(QStringLiteral("valveMid"), false, 30000, satisfied) >= 0);
    QVERIFY(house.waitForRelay(QStringLiteral("valveFull"), false, 30000, satisfied) >= 0);
    QVERIFY(house.events(QStringLiteral("error")).isEmpty());

    QVERIFY(house.settle());
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

QTEST_MAIN(tst_houseHotWater)
#include "tst_houseHotWater.moc"
