#include <QTest>

#include "houseChecks.h"
#include "virtualInstallation.h"

using namespace houseChecks;

// The system loses pressure while the boiler fires: after 10 s of low
// pressure the boiler is locked out (the pump may go on running), and it
// fires again once the pressure has been good for 10 s.
class tst_houseLowPressure : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lowPressureLocksTheBoilerOut();
    void flickeringPressureLocksOut();

private:
    static constexpr int holdMs = 10000;
};

void tst_houseLowPressure::lowPressureLocksTheBoilerOut()
{
    virtualInstallation house;
    const virtualInstallation::periods p;
    QVERIFY2(house.launchDemand(p, QStringLiteral("room"), virtualInstallation::alwaysOn()), qPrintable(house.error()));

    const int drop = house.command(QStringLiteral("pressure 0.4"));
    QVERIFY(drop >= 0);
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, holdMs + 10000, drop);
    QVERIFY2(boilerOff >= 0, "the boiler kept firing at low pressure");
    QList<QJsonObject> lines = house.events();
    // The card reads the flag at its next poll, the lockout holds 10 s, then a
    // cycle of the logic and a poll switch the boiler.
    const qint64 lockedAfter = between(lines, drop, boilerOff);
    QVERIFY2(
        lockedAfter >= holdMs - timingSlackMs && lockedAfter <= holdMs + 2 * p.logic + 2 * p.cardPoll + latenessSlackMs,
        qPrintable(QStringLiteral("boiler off %1 ms after the pressure dropped").arg(lockedAfter)));
    QVERIFY(house.controllerLogged(QStringLiteral("Alarm raised - Low pressure - boiler locked out")));

    const int refill = house.command(QStringLiteral("pressure 1.2"));
    QVERIFY(refill >= 0);
    const int boilerOn = house.waitForRelay(QStringLiteral("boiler"), true, holdMs + 10000, refill);
    QVERIFY2(boilerOn >= 0, "the boiler stayed locked out after the refill");
    lines = house.events();
    QVERIFY2(between(lines, refill, boilerOn) >= holdMs - timingSlackMs,
        qPrintable(QStringLiteral("boiler again %1 ms after the refill").arg(between(lines, refill, boilerOn))));
    // The demand went on all the while, and with it the pump.
    QVERIFY(!relayBetween(lines, QStringLiteral("pump"), false, drop, boilerOn));
    QVERIFY(house.controllerLogged(QStringLiteral("Alarm cleared - Low pressure - boiler locked out")));

    QVERIFY(house.settle());
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

// A leaking system whose pressure switch reads OK now and then: 8 s at 0.1 bar,
// 2 s at 1.2 bar, over and over. Low for most of the window locks the boiler
// out, and the short good spells never release it.
void tst_houseLowPressure::flickeringPressureLocksOut()
{
    virtualInstallation house(150000);
    const virtualInstallation::periods p;
    QVERIFY2(house.launchDemand(p, QStringLiteral("room"), virtualInstallation::alwaysOn()), qPrintable(house.error()));

    int firstDrop = -1;
    for (int spell = 0; spell < 5; ++spell) {
        const int drop = house.command(QStringLiteral("pressure 0.1"));
        QVERIFY(drop >= 0);
        if (firstDrop < 0)
            firstDrop = drop;
        QTest::qWait(8000);
        QVERIFY(house.command(QStringLiteral("pressure 1.2")) >= 0);
        QTest::qWait(2000);
    }
    const int steady = house.mark(QStringLiteral("pressure steady"));
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 1000, firstDrop);
    QList<QJsonObject> lines = house.events();
    QVERIFY2(boilerOff >= 0 && boilerOff < steady, "the boiler fired on through the flickering pressure");
    // 10 s low within 20 s: the first spell gives 8, the second the rest.
    const qint64 lockedAfter = between(lines, firstDrop, boilerOff);
    QVERIFY2(lockedAfter <= 12000 + 2 * p.logic + 2 * p.cardPoll + latenessSlackMs,
        qPrintable(QStringLiteral("boiler off %1 ms after the first drop").arg(lockedAfter)));
    QVERIFY2(!relayBetween(lines, QStringLiteral("boiler"), true, boilerOff, steady),
        "a good spell of 2 s released the lockout");
    QVERIFY(house.controllerLogged(QStringLiteral("Alarm raised - Low pressure - boiler locked out")));

    // Good for 10 s without a break: released.
    const int boilerOn = house.waitForRelay(QStringLiteral("boiler"), true, holdMs + 10000, steady);
    QVERIFY2(boilerOn >= 0, "the boiler stayed locked out at a steady good pressure");
    lines = house.events();
    QVERIFY2(between(lines, steady, boilerOn) >= holdMs - 2000 - timingSlackMs,
        qPrintable(QStringLiteral("boiler again %1 ms after the pressure held").arg(between(lines, steady, boilerOn))));

    QVERIFY(house.settle());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

QTEST_MAIN(tst_houseLowPressure)
#include "tst_houseLowPressure.moc"
