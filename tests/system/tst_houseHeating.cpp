#include <QTest>

#include "houseChecks.h"
#include "virtualInstallation.h"

using namespace houseChecks;

// The room cools below its setpoint, the controller heats it, and stops again.
class tst_houseHeating : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roomCallsForHeatAndIsSatisfied();
};

void tst_houseHeating::roomCallsForHeatAndIsSatisfied()
{
    virtualInstallation house;
    const virtualInstallation::periods p;
    QVERIFY2(
        house.prepare(p, virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn()), qPrintable(house.error()));
    // A warm room on a cold day, quick enough to cool and heat within seconds.
    QVERIFY2(house.startSimulator({ QStringLiteral("--scale"), QStringLiteral("600"), QStringLiteral("--room"),
                 QStringLiteral("20.6"), QStringLiteral("--outside"), QStringLiteral("0"), QStringLiteral("--tank"),
                 QStringLiteral("60") }),
        qPrintable(house.error()));
    house.send(QStringLiteral("thermostat tank open"));
    QVERIFY2(house.startController(), qPrintable(house.error()));

    const int closed = house.waitForThermostat(QStringLiteral("room"), true, 30000);
    QVERIFY2(closed >= 0, "the room never cooled below its setpoint");
    QVERIFY2(house.events(QStringLiteral("relay")).isEmpty(), "something ran before there was demand");

    const int pumpOn = house.waitForRelay(QStringLiteral("pump"), true, 30000, closed);
    QVERIFY2(pumpOn >= 0, "the pump never started");
    const int boilerOn = house.waitForRelay(QStringLiteral("boiler"), true, 30000, pumpOn);
    QVERIFY2(boilerOn >= 0, "the boiler never started");
    QList<QJsonObject> lines = house.events();
    // The thermostat input is debounced over six polls; the boiler waits for the start-up delay.
    QVERIFY(at(lines, pumpOn) - at(lines, closed) >= 5 * p.cardPoll);
    QVERIFY2(at(lines, boilerOn) - at(lines, pumpOn) >= p.startup - timingSlackMs,
        qPrintable(QStringLiteral("boiler %1 ms after the pump").arg(at(lines, boilerOn) - at(lines, pumpOn))));

    // Heating alone: the valve stays at rest.
    QMap<QString, bool> relays = house.relays();
    QCOMPARE(relays.value(QStringLiteral("pump")), true);
    QCOMPARE(relays.value(QStringLiteral("boiler")), true);
    QCOMPARE(relays.value(QStringLiteral("valveMid")), false);
    QCOMPARE(relays.value(QStringLiteral("valveFull")), false);

    const int opened = house.waitForThermostat(QStringLiteral("room"), false, 60000, boilerOn);
    QVERIFY2(opened >= 0, "the room never warmed up to its setpoint");
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 30000, opened);
    QVERIFY2(boilerOff >= 0, "the boiler never stopped");
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, 30000, boilerOff);
    QVERIFY2(pumpOff >= 0, "the pump never stopped");
    lines = house.events();
    QVERIFY(!relayBetween(lines, QStringLiteral("pump"), false, pumpOn, boilerOff));
    QVERIFY(!relayBetween(lines, QStringLiteral("boiler"), false, boilerOn, opened));
    // The boiler goes off with the demand (after the debounce of twelve polls); the pump runs on.
    QVERIFY(at(lines, boilerOff) - at(lines, opened) < 12 * p.cardPoll + 8000);
    QVERIFY2(at(lines, pumpOff) - at(lines, boilerOff) >= p.shutdown - timingSlackMs,
        qPrintable(QStringLiteral("pump %1 ms after the boiler").arg(at(lines, pumpOff) - at(lines, boilerOff))));
    QVERIFY(house.events(QStringLiteral("error")).isEmpty());

    QVERIFY(house.settle());
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

QTEST_MAIN(tst_houseHeating)
#include "tst_houseHeating.moc"
