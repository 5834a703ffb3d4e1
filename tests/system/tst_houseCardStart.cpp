#include <QTest>

#include <csignal>

#include "houseChecks.h"
#include "virtualInstallation.h"

using namespace houseChecks;

// What a starting controller does with the relays it finds: only the card that
// switches the boiler treats a relay it cannot vouch for as a boiler left
// firing; the card of the zone valve is left alone until the valve decides.
class tst_houseCardStart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void boilerReadbackUnreadable();
    void valveLeftAsFound();
};

// The boiler card answers its relay readback with 0xFF from the start: the
// boiler relay counts as found on (boiler off, pump for the overrun), an alarm
// stands, and then the heating runs as asked.
void tst_houseCardStart::boilerReadbackUnreadable()
{
    virtualInstallation house;
    virtualInstallation::periods p;
    p.shutdown = 3000;
    // The card's other readings are 0xFF as well: without these the pressure
    // and flow protections would rightly hold the boiler off.
    house.configure(QStringLiteral("controllogic"), QStringLiteral("pressureok"), QString());
    house.configure(QStringLiteral("controllogic"), QStringLiteral("flowkeys"), QString());
    const int from = house.launchUnreadableBoilerCard(p);
    QVERIFY2(from >= 0, qPrintable(house.error()));

    const int pumpOn = house.waitForRelay(QStringLiteral("pump"), true, 30000, from);
    QVERIFY2(pumpOn >= 0, "the pump never ran");
    const int boilerOn = house.waitForRelay(QStringLiteral("boiler"), true, 40000, from);
    QVERIFY2(boilerOn >= 0, "the heating never started: the unreadable readback blocked it");
    QVERIFY(boilerOn > pumpOn);
    const QList<QJsonObject> lines = house.events();
    QVERIFY2(between(lines, pumpOn, boilerOn) >= p.shutdown - timingSlackMs,
        qPrintable(QStringLiteral("boiler on %1 ms after the pump: no overrun for a relay that may have fired")
                .arg(between(lines, pumpOn, boilerOn))));
    const QStringList log = house.controller().messages();
    QVERIFY(log.contains(QStringLiteral("Boiler relay unreadable at start - boiler off, pump kept on")));
    QVERIFY(
        log.contains(QStringLiteral("No start report nor readback from the boiler card - boiler relay taken as on")));
    QVERIFY(!log.filter(QStringLiteral("No start report from the boiler card: boiler relay state unknown")).isEmpty());
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.inject(QStringLiteral("clear card1 ff")) >= 0);
    QVERIFY(house.settle());
    QVERIFY(house.stop());
}

// A controller killed while the valve sat open for hot water: the new one
// leaves both valve relays as they are (the valve decides the same again),
// while the boiler's card alone switches a boiler found on off. The two
// cards' lines carry their own names.
void tst_houseCardStart::valveLeftAsFound()
{
    virtualInstallation house;
    virtualInstallation::periods p;
    // The valve's first decision after the thermostat card has read the tank
    // thermostat: it then asks for what it asked before the kill.
    house.configure(QStringLiteral("valve"), QStringLiteral("period"), QStringLiteral("3000"));
    QVERIFY2(house.launch(p, virtualInstallation::neverOn(), virtualInstallation::alwaysOn(),
                 { QStringLiteral("--tank"), QStringLiteral("30") },
                 { QStringLiteral("thermostat room open"), QStringLiteral("thermostat tank closed") }),
        qPrintable(house.error()));
    QVERIFY2(house.waitForRelay(QStringLiteral("boiler"), true, 30000) >= 0, "no hot water to interrupt");
    QMap<QString, bool> left = house.relays();
    QVERIFY(left.value(QStringLiteral("valveMid")) && left.value(QStringLiteral("valveFull")));

    int code = 0;
    QVERIFY(!house.controller().terminate(10000, &code, SIGKILL));
    const int from = house.events().size();
    QVERIFY2(house.startController(), qPrintable(house.error()));
    QVERIFY(house.waitForRelay(QStringLiteral("boiler"), false, 20000, from) >= 0);
    QVERIFY(house.controllerLogged(QStringLiteral("Overrun after restart passed - control resumes"), 30000));

    const QList<QJsonObject> lines = house.events();
    QVERIFY2(!relaySwitchedBetween(lines, QStringLiteral("valveMid"), from, lines.size())
            && !relaySwitchedBetween(lines, QStringLiteral("valveFull"), from, lines.size()),
        "the valve travelled at the restart although its demand had not changed");
    const QStringList log = house.controller().lines();
    QCOMPARE(log.filter(QStringLiteral("- Boiler Card - Boiler relay on at start")).size(), 1);
    QVERIFY(log.filter(QStringLiteral("Thermostat Card - Boiler relay")).isEmpty());
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
}

QTEST_MAIN(tst_houseCardStart)
#include "tst_houseCardStart.moc"
