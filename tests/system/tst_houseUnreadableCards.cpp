#include <QRegularExpression>
#include <QTest>

#include <csignal>

#include "houseChecks.h"
#include "virtualInstallation.h"

using namespace houseChecks;

// Cards that answer but cannot be read: 0xFF bytes in place of readings, or
// reads that come back short while writes still work. What they reported
// last must not keep the boiler firing, and someone must be told.
class tst_houseUnreadableCards : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void thermostatCardAnswering0xFFEndsDemand_data();
    void thermostatCardAnswering0xFFEndsDemand();
    void thermostatCardAnswering0xFFAcrossACrash_data();
    void thermostatCardAnswering0xFFAcrossACrash();
    void boilerCardAnswering0xFFLocksOutAtLowPressure();
    void boilerCardAnswering0xFFFromTheStartLocksOut();
    void failingReadsStillSwitchTheBoilerOff();

private:
    static constexpr int offlineAfter = 3;
    // The lockout ends after this long of OK readings without a break.
    static constexpr int lowPressureReleaseMs = 10000;
    // A controller under the sanitizers, on a busy machine, from its start to its first decisions.
    static constexpr int controllerStartMs = 5000;
};

void tst_houseUnreadableCards::thermostatCardAnswering0xFFEndsDemand_data()
{
    QTest::addColumn<QString>("thermostat");
    QTest::addColumn<QString>("sense");
    // The room calls for heating, the tank for hot water: two demands and two
    // registers of the same card, each ending on its own when it reads 0xFF.
    QTest::newRow("room, heating") << QStringLiteral("room") << QStringLiteral("0x33 \\(Power1Sense\\)");
    QTest::newRow("tank, hot water") << QStringLiteral("tank") << QStringLiteral("0x43 \\(Power2Sense\\)");
}

void tst_houseUnreadableCards::thermostatCardAnswering0xFFEndsDemand()
{
    QFETCH(QString, thermostat);
    QFETCH(QString, sense);
    virtualInstallation house;
    const virtualInstallation::periods p;
    QVERIFY2(house.launchDemand(p, thermostat), qPrintable(house.error()));

    const int garbage = house.inject(QStringLiteral("fault thermostat ff"));
    QVERIFY(garbage >= 0);
    QVERIFY(house.command(QStringLiteral("thermostat %1 open").arg(thermostat)) >= 0);
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 20000, garbage);
    QVERIFY2(boilerOff >= 0, "the boiler fired on a thermostat that reads 0xFF");
    const QList<QJsonObject> lines = house.events();
    // Unreadable after `offlineAfter` polls, then a cycle of the logic and a poll of
    // the boiler card; on a loaded machine both cards' polls and the cycle run late,
    // so twice the usual lateness. Held as before, it fired on for minutes.
    const qint64 reaction = between(lines, garbage, boilerOff);
    QVERIFY2(reaction <= (offlineAfter + 2) * p.cardPoll + p.logic + 2 * latenessSlackMs,
        qPrintable(QStringLiteral("boiler off %1 ms after the card answered 0xFF").arg(reaction)));
    QVERIFY(house.controllerLogged(QRegularExpression(
        QStringLiteral("^Alarm raised - Card thermostat unreadable: .*register %1 0xFF").arg(sense))));
    // It answered all along: not offline.
    QVERIFY(house.controller().messages().filter(QRegularExpression(QStringLiteral("^Card offline - "))).isEmpty());

    QVERIFY(house.inject(QStringLiteral("clear thermostat ff")) >= 0);
    QVERIFY(
        house.controllerLogged(QRegularExpression(QStringLiteral("^Alarm cleared - Card thermostat unreadable: "))));
    QVERIFY(house.settle());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

void tst_houseUnreadableCards::thermostatCardAnswering0xFFAcrossACrash_data()
{
    QTest::addColumn<QString>("thermostat");
    QTest::addColumn<QString>("sense");
    QTest::addColumn<bool>("garbageFirst");
    // Killed just after the card turned to 0xFF, before it could act on it; or
    // killed first, and the new controller never sees a reading from that card.
    for (const bool garbageFirst : { true, false }) {
        const char *when = garbageFirst ? "0xFF, then killed" : "killed, then 0xFF";
        QTest::addRow("room, %s", when) << QStringLiteral("room") << QStringLiteral("0x33") << garbageFirst;
        QTest::addRow("tank, %s", when) << QStringLiteral("tank") << QStringLiteral("0x43") << garbageFirst;
    }
}

// The thermostat still calls, but its card has answered nothing but 0xFF since
// the new controller started: the boiler left firing by the killed one must go
// off and stay off, with the card named as unreadable.
void tst_houseUnreadableCards::thermostatCardAnswering0xFFAcrossACrash()
{
    QFETCH(QString, thermostat);
    QFETCH(QString, sense);
    QFETCH(bool, garbageFirst);
    virtualInstallation house;
    const virtualInstallation::periods p;
    QVERIFY2(house.launchDemand(p, thermostat), qPrintable(house.error()));

    int code = 0;
    if (garbageFirst)
        QVERIFY(house.inject(QStringLiteral("fault thermostat ff")) >= 0);
    house.controller().terminate(10000, &code, SIGKILL);
    QVERIFY(!house.controller().running());
    if (!garbageFirst)
        QVERIFY(house.inject(QStringLiteral("fault thermostat ff")) >= 0);
    // Nobody switched it: the card holds the boiler as the killed controller left it.
    QVERIFY2(house.relays().value(QStringLiteral("boiler")), "the boiler was not left on by the killed controller");
    QTest::qWait(1000);

    const int start = house.mark(QStringLiteral("start"));
    QVERIFY(start >= 0);
    QVERIFY2(house.startController(), qPrintable(house.error()));
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 30000, start);
    QVERIFY2(boilerOff >= 0, "the new controller left the boiler firing");
    QList<QJsonObject> lines = house.events();
    const qint64 reaction = between(lines, start, boilerOff);
    QVERIFY2(reaction <= controllerStartMs + 2 * p.cardPoll + p.logic + latenessSlackMs,
        qPrintable(QStringLiteral("boiler off %1 ms after the new start").arg(reaction)));

    // Past a start-up delay and an overrun: a demand taken from the card would fire by now.
    QTest::qWait(p.startup + p.shutdown + 2000);
    lines = house.events();
    QVERIFY2(!relayBetween(lines, QStringLiteral("boiler"), true, boilerOff, lines.size()),
        "the boiler fired on a thermostat nobody could read");
    // The run was cut by the crash: the pump owes its overrun from the boiler's stop.
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, 20000, boilerOff);
    QVERIFY2(pumpOff >= 0, "the pump never stopped");
    lines = house.events();
    QVERIFY2(between(lines, boilerOff, pumpOff) >= p.shutdown - timingSlackMs,
        qPrintable(QStringLiteral("pump off %1 ms after the boiler").arg(between(lines, boilerOff, pumpOff))));

    QVERIFY2(house.controllerLogged(QRegularExpression(
                 QStringLiteral("^Alarm raised - Card thermostat unreadable: .*register %1 .*0xFF").arg(sense))),
        "nobody was told that the thermostat card cannot be read");

    QVERIFY(house.inject(QStringLiteral("clear thermostat ff")) >= 0);
    QVERIFY(house.settle());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

void tst_houseUnreadableCards::boilerCardAnswering0xFFLocksOutAtLowPressure()
{
    virtualInstallation house;
    const virtualInstallation::periods p;
    QVERIFY2(house.launchDemand(p, QStringLiteral("room")), qPrintable(house.error()));

    const int garbage = house.inject(QStringLiteral("fault card1 ff"));
    QVERIFY(garbage >= 0);
    QVERIFY(house.command(QStringLiteral("pressure 0.27")) >= 0);
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 30000, garbage);
    QVERIFY2(boilerOff >= 0, "the boiler fired at a pressure nobody could read");
    const QList<QJsonObject> lines = house.events();
    // The status reads as not OK after `offlineAfter` polls, the lockout follows 10 s
    // later; the polls of a card answering 0xFF are slower (every float is tried five
    // times) and run late on a loaded machine, so twice the usual lateness, as for the
    // thermostat card above (seen: 13.4 s on two loaded cores).
    const qint64 reaction = between(lines, garbage, boilerOff);
    QVERIFY2(reaction <= 10000 + (offlineAfter + 2) * p.cardPoll + 2 * p.logic + 2 * latenessSlackMs,
        qPrintable(QStringLiteral("boiler off %1 ms after the card answered 0xFF").arg(reaction)));
    QVERIFY(house.controllerLogged(QStringLiteral("Alarm raised - Low pressure - boiler locked out")));
    QVERIFY(house.controllerLogged(
        QRegularExpression(QStringLiteral("^Alarm raised - Card card1 unreadable: .*register 0x02 \\(Prs1\\) 0xFF"))));
    QVERIFY(house.controller().messages().filter(QRegularExpression(QStringLiteral("^Card offline - "))).isEmpty());

    QVERIFY(house.command(QStringLiteral("pressure 1.2")) >= 0);
    QVERIFY(house.inject(QStringLiteral("clear card1 ff")) >= 0);
    QVERIFY(house.controllerLogged(QRegularExpression(QStringLiteral("^Alarm cleared - Card card1 unreadable: "))));
    QVERIFY(house.settle());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

// A pressure switch that has never answered is no more a reason to fire than
// one that stopped answering: the lockout follows, and ends once it reads OK.
void tst_houseUnreadableCards::boilerCardAnswering0xFFFromTheStartLocksOut()
{
    virtualInstallation house;
    virtualInstallation::periods p;
    p.shutdown = 3000;
    // The boiler would fire well after the lockout's 10 s of low readings, so
    // any boiler line while the card answers 0xFF is a fault.
    p.startup = 8000;
    // The flow meters answer 0xFF as well; only the pressure is to hold the boiler here.
    house.configure(QStringLiteral("controllogic"), QStringLiteral("flowkeys"), QString());
    const int from = house.launchUnreadableBoilerCard(p);
    QVERIFY2(from >= 0, qPrintable(house.error()));

    QVERIFY2(house.controllerLogged(QStringLiteral("Alarm raised - Low pressure - boiler locked out"), 30000),
        "no lockout on a pressure flag that never read");
    QVERIFY(house.controllerLogged(
        QRegularExpression(QStringLiteral("^Alarm raised - Card card1 unreadable: .*register 0x02 \\(Prs1\\) 0xFF"))));
    QVERIFY(house.controller().messages().filter(QRegularExpression(QStringLiteral("^Card offline - "))).isEmpty());
    // Past the moment the start-up delay would have let it fire.
    QTest::qWait(p.shutdown + p.startup);
    QVERIFY2(!relayBetween(house.events(), QStringLiteral("boiler"), true, from, house.events().size()),
        "the boiler fired on a pressure flag that never read");

    const int cleared = house.inject(QStringLiteral("clear card1 ff"));
    QVERIFY(cleared >= 0);
    const int boilerOn = house.waitForRelay(QStringLiteral("boiler"), true, 30000, cleared);
    QVERIFY2(boilerOn >= 0, "the lockout never ended once the pressure read OK");
    const QList<QJsonObject> lines = house.events();
    QVERIFY2(between(lines, cleared, boilerOn) >= lowPressureReleaseMs - timingSlackMs,
        qPrintable(
            QStringLiteral("boiler on %1 ms after the flag first read OK").arg(between(lines, cleared, boilerOn))));
    QVERIFY(house.settle());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

void tst_houseUnreadableCards::failingReadsStillSwitchTheBoilerOff()
{
    virtualInstallation house;
    const virtualInstallation::periods p;
    QVERIFY2(house.launchDemand(p, QStringLiteral("room")), qPrintable(house.error()));

    // Reads come back short; the card still takes writes.
    const int failing = house.inject(QStringLiteral("fault card1 shortread"));
    QVERIFY(failing >= 0);
    QVERIFY(house.controllerLogged(QStringLiteral("Alarm raised - Card card1 offline")));
    const int noDemand = house.command(QStringLiteral("thermostat room open"));
    QVERIFY(noDemand >= 0);
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 20000, noDemand);
    QVERIFY2(boilerOff >= 0, "the boiler stayed on because its card could not be read");
    const QList<QJsonObject> lines = house.events();
    const qint64 reaction = between(lines, noDemand, boilerOff);
    // The thermostat's input needs twelve polls to flip, then a cycle of the
    // logic and a poll of the boiler card.
    QVERIFY2(reaction <= p.logic + (12 + 2) * p.cardPoll + latenessSlackMs,
        qPrintable(QStringLiteral("boiler off %1 ms after the demand ended").arg(reaction)));
    // Written, but not read: the card stays offline, and since nobody can see
    // the boiler relay stop, the pump runs on until someone can.
    QVERIFY(!house.controllerLogged(QStringLiteral("Card back online"), p.shutdown + 1000));
    QVERIFY(!relayBetween(house.events(), QStringLiteral("pump"), false, boilerOff, house.events().size()));

    const int back = house.inject(QStringLiteral("clear card1 shortread"));
    QVERIFY(back >= 0);
    QVERIFY(house.controllerLogged(QStringLiteral("Card back online")));
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, 20000, back);
    QVERIFY2(pumpOff >= 0, "the pump never stopped");
    QVERIFY(house.settle());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

QTEST_MAIN(tst_houseUnreadableCards)
#include "tst_houseUnreadableCards.moc"
