#include <QRegularExpression>
#include <QTest>

#include "houseChecks.h"
#include "virtualInstallation.h"

using namespace houseChecks;

// A card that stops answering while the plant runs: what it reported last
// must not keep driving the plant, and someone must be told.
class tst_houseStaleCards : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void silentThermostatCardEndsDemand();
    void silentBoilerCardStaysSafe();
    void minimumOnTimeDoesNotHoldADeadThermostat();

private:
    static constexpr int offlineAfter = 3;
};

void tst_houseStaleCards::silentThermostatCardEndsDemand()
{
    virtualInstallation house;
    const virtualInstallation::periods p;
    house.configure(QStringLiteral("boilerswitchboard"), QStringLiteral("offlineafter"), QString::number(offlineAfter));
    // Hot water alone, so that the valve is away from its rest position.
    QVERIFY2(house.launch(p, virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn(),
                 { QStringLiteral("--tank"), QStringLiteral("40") },
                 { QStringLiteral("thermostat room open"), QStringLiteral("thermostat tank closed") }),
        qPrintable(house.error()));
    const int boilerOn = house.waitForRelay(QStringLiteral("boiler"), true, 30000);
    QVERIFY2(boilerOn >= 0, "the boiler never started for the tank");
    QVERIFY(house.waitForRelay(QStringLiteral("valveFull"), true, 10000) >= 0);

    const int silent = house.inject(QStringLiteral("fault thermostat missing"));
    QVERIFY(silent >= 0);
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 20000, silent);
    QVERIFY2(boilerOff >= 0, "the boiler kept running on a thermostat nobody reads");
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, 20000, boilerOff);
    QVERIFY2(pumpOff >= 0, "the pump never stopped");
    QList<QJsonObject> lines = house.events();
    // Offline after `offlineAfter` failed polls, then one cycle of the logic
    // and one poll of the boiler card.
    const qint64 reaction = between(lines, silent, boilerOff);
    QVERIFY2(reaction <= (offlineAfter + 2) * p.cardPoll + p.logic + latenessSlackMs,
        qPrintable(QStringLiteral("boiler off %1 ms after the card fell silent").arg(reaction)));
    QVERIFY2(between(lines, boilerOff, pumpOff) >= p.shutdown - timingSlackMs,
        qPrintable(QStringLiteral("pump off %1 ms after the boiler").arg(between(lines, boilerOff, pumpOff))));
    QVERIFY(house.controllerLogged(QStringLiteral("Alarm raised - Card thermostat offline")));
    QVERIFY(house.controller().messages().filter(QRegularExpression(QStringLiteral("^Card offline - "))).size() == 1);

    // Back: the first polls read no thermostat yet (its input is debounced), so
    // the valve goes to rest; then the tank's demand comes back through it.
    const int back = house.inject(QStringLiteral("clear thermostat missing"));
    QVERIFY(back >= 0);
    const int valveRest = house.waitForRelay(QStringLiteral("valveFull"), false, 10000, back);
    QVERIFY2(valveRest >= 0, "the valve was not sent to rest");
    const int valveTank = house.waitForRelay(QStringLiteral("valveFull"), true, 20000, valveRest);
    QVERIFY2(valveTank >= 0, "the valve did not return to the tank");
    const int pumpAgain = house.waitForRelay(QStringLiteral("pump"), true, 20000, back);
    QVERIFY2(pumpAgain >= 0, "the tank's demand did not come back");
    QVERIFY(house.waitForRelay(QStringLiteral("boiler"), true, 20000, pumpAgain) >= 0);
    QVERIFY(house.controllerLogged(QStringLiteral("Card back online")));
    QVERIFY(house.controllerLogged(QStringLiteral("Alarm cleared - Card thermostat offline")));

    QVERIFY(house.settle());
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

void tst_houseStaleCards::silentBoilerCardStaysSafe()
{
    virtualInstallation house;
    const virtualInstallation::periods p;
    house.configure(QStringLiteral("boilerswitchboard"), QStringLiteral("offlineafter"), QString::number(offlineAfter));
    QVERIFY2(house.launchDemand(p, QStringLiteral("room"), virtualInstallation::alwaysOn()), qPrintable(house.error()));

    // The card's relays hold what they had; the controller cannot change them,
    // so it must not pretend to: no relay line until the card answers again.
    const int silent = house.inject(QStringLiteral("fault card1 missing"));
    QVERIFY(silent >= 0);
    QVERIFY(house.controllerLogged(QStringLiteral("Alarm raised - Card card1 offline")));
    // Its pressure flag is gone with it: the lockout follows after its 10 s.
    QVERIFY(house.controllerLogged(QStringLiteral("Alarm raised - Low pressure - boiler locked out: card offline")));
    const int back = house.inject(QStringLiteral("clear card1 missing"));
    QVERIFY(back >= 0);
    QList<QJsonObject> lines = house.events();
    QVERIFY2(!relaySwitchedBetween(lines, QStringLiteral("boiler"), silent, back)
            && !relaySwitchedBetween(lines, QStringLiteral("pump"), silent, back),
        "a relay of the silent card changed");

    // Back online with the lockout still held for 10 s of good pressure: the
    // boiler goes off, the pump keeps running for the demand, and the boiler
    // fires again once the pressure has been good long enough.
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 10000, back);
    QVERIFY2(boilerOff >= 0, "the lockout did not reach the boiler once the card answered");
    const int boilerOn = house.waitForRelay(QStringLiteral("boiler"), true, 30000, boilerOff);
    QVERIFY2(boilerOn >= 0, "the boiler never fired again");
    lines = house.events();
    QVERIFY(!relayBetween(lines, QStringLiteral("pump"), false, back, boilerOn));
    QVERIFY2(between(lines, back, boilerOn) >= 10000 - timingSlackMs,
        qPrintable(QStringLiteral("boiler again %1 ms after the card came back").arg(between(lines, back, boilerOn))));
    QVERIFY(house.controllerLogged(QStringLiteral("Alarm cleared - Card card1 offline")));
    QVERIFY(house.controllerLogged(QStringLiteral("Pressure OK - boiler lockout ended")));

    QVERIFY(house.settle());
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

// The example's minimum on time (120 s) must not keep the boiler firing for a
// thermostat card that has gone silent: its demand ends at once.
void tst_houseStaleCards::minimumOnTimeDoesNotHoldADeadThermostat()
{
    virtualInstallation house;
    virtualInstallation::periods p;
    p.minOn = virtualInstallation::periods::standard().minOn;
    house.configure(QStringLiteral("boilerswitchboard"), QStringLiteral("offlineafter"), QString::number(offlineAfter));
    QVERIFY2(house.launchDemand(p, QStringLiteral("room")), qPrintable(house.error()));

    const int silent = house.inject(QStringLiteral("fault thermostat missing"));
    QVERIFY(silent >= 0);
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 20000, silent);
    QVERIFY2(boilerOff >= 0, "the minimum on time held the boiler for a thermostat nobody reads");
    const QList<QJsonObject> lines = house.events();
    const qint64 reaction = between(lines, silent, boilerOff);
    QVERIFY2(reaction <= (offlineAfter + 2) * p.cardPoll + p.logic + latenessSlackMs,
        qPrintable(QStringLiteral("boiler off %1 ms after the card fell silent").arg(reaction)));
    QVERIFY(house.controllerLogged(QRegularExpression(
        QStringLiteral("^Demand input not trusted - its demand ends: thermostatPower1Sense card offline"))));

    QVERIFY(house.inject(QStringLiteral("clear thermostat missing")) >= 0);
    QVERIFY(house.controllerLogged(QStringLiteral("Demand inputs trusted again")));
    QVERIFY(house.settle());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

QTEST_MAIN(tst_houseStaleCards)
#include "tst_houseStaleCards.moc"
