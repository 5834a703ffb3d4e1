#include <QTest>

#include "houseChecks.h"
#include "plantInvariants.h"
#include "virtualInstallation.h"

using namespace houseChecks;

// A thermostat that opens just after the boiler started and closes just after
// it stopped: the boiler keeps its minimum on time, then its minimum off time,
// as the simulator's relay lines show.
class tst_houseAntiCycling : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shortDemandKeepsBothTimes();
};

void tst_houseAntiCycling::shortDemandKeepsBothTimes()
{
    virtualInstallation house;
    virtualInstallation::periods p;
    p.startup = 500;
    // Apart by more than the thermostat's debounce, so that swapping them shows.
    p.minOn = 6000;
    p.minOff = 10000;
    QVERIFY2(house.launch(p, virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn(), {},
                 { QStringLiteral("thermostat tank open"), QStringLiteral("thermostat room closed") }),
        qPrintable(house.error()));

    const int boilerOn = house.waitForRelay(QStringLiteral("boiler"), true, 30000);
    QVERIFY2(boilerOn >= 0, "the boiler never started");
    house.send(QStringLiteral("thermostat room open"));
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 30000, boilerOn);
    QVERIFY2(boilerOff >= 0, "the boiler never stopped");
    house.send(QStringLiteral("thermostat room closed"));
    const int boilerAgain = house.waitForRelay(QStringLiteral("boiler"), true, 30000, boilerOff);
    QVERIFY2(boilerAgain >= 0, "the boiler never started again");

    const QList<QJsonObject> lines = house.events();
    QVERIFY2(between(lines, boilerOn, boilerOff) >= p.minOn - timingSlackMs,
        qPrintable(
            QStringLiteral("on for %1 ms, minimum %2 ms").arg(between(lines, boilerOn, boilerOff)).arg(p.minOn)));
    QVERIFY2(between(lines, boilerOff, boilerAgain) >= p.minOff - timingSlackMs,
        qPrintable(
            QStringLiteral("off for %1 ms, minimum %2 ms").arg(between(lines, boilerOff, boilerAgain)).arg(p.minOff)));
    // Not held longer than the other time either: each hold ends when its own time is up.
    QVERIFY2(between(lines, boilerOn, boilerOff) < p.minOff - timingSlackMs,
        qPrintable(QStringLiteral("on for %1 ms").arg(between(lines, boilerOn, boilerOff))));

    const plantInvariants::limits l = p.limits();
    QList<QString> broken;
    for (const plantInvariants::violation &v : plantInvariants(l).check(lines))
        broken << plantInvariants::describe(lines, v);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
    QVERIFY(house.settle());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

QTEST_MAIN(tst_houseAntiCycling)
#include "tst_houseAntiCycling.moc"
