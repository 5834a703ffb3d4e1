#include <QElapsedTimer>
#include <QTest>

#include <csignal>

#include "houseChecks.h"
#include "virtualInstallation.h"

using namespace houseChecks;

// A stop request while the boiler fires: the boiler goes off at once and the
// pump carries the heat out of the exchanger before the program ends, unless
// a second request asks for an end without waiting.
class tst_houseOrderlyStop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stopWhileFiring_data();
    void stopWhileFiring();
    void stopWhileCardSilent_data();
    void stopWhileCardSilent();
    void restartWhileCardMissing_data();
    void restartWhileCardMissing();
};

void tst_houseOrderlyStop::stopWhileFiring_data()
{
    QTest::addColumn<bool>("secondSignal");
    QTest::addColumn<QString>("lastLine");
    // The row's text is the line the controller must have logged by its end, so each row also
    // proves which way the stop was taken.
    QTest::newRow("overrun runs out") << false << QStringLiteral("Orderly stop - overrun passed, pump off");
    QTest::newRow("second signal cuts it short")
        << true << QStringLiteral("Second stop request - overrun cut short, pump off");
}

void tst_houseOrderlyStop::stopWhileFiring()
{
    QFETCH(bool, secondSignal);
    QFETCH(QString, lastLine);

    virtualInstallation house;
    virtualInstallation::periods p;
    p.shutdown = 6000;
    QVERIFY2(house.launchDemand(p, QStringLiteral("room"), virtualInstallation::alwaysOn()), qPrintable(house.error()));

    const int stop = house.mark(QStringLiteral("stop"));
    QVERIFY(stop >= 0);
    QVERIFY(house.controller().signal(SIGTERM));
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 10000, stop);
    QVERIFY2(boilerOff >= 0, "the boiler kept firing after the stop request");
    QList<QJsonObject> lines = house.events();
    QVERIFY2(between(lines, stop, boilerOff) <= p.cardPoll + latenessSlackMs,
        qPrintable(QStringLiteral("boiler off %1 ms after the request").arg(between(lines, stop, boilerOff))));
    QVERIFY(
        house.controllerLogged(QStringLiteral("Orderly stop - boiler off, pump runs on for %1 ms").arg(p.shutdown)));

    int cut = -1;
    if (secondSignal) {
        cut = house.mark(QStringLiteral("second stop"));
        QVERIFY(cut >= 0);
        QVERIFY(house.controller().signal(SIGTERM));
    }
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, p.shutdown + 10000, boilerOff);
    QVERIFY2(pumpOff >= 0, "the pump never stopped");
    int code = -1;
    QVERIFY2(house.controller().waitForFinished(10000, &code), "the controller did not end after the pump");
    QCOMPARE(code, 0);
    QVERIFY(house.controller().messages().contains(lastLine));

    lines = house.events();
    QVERIFY(!relayBetween(lines, QStringLiteral("pump"), false, stop, pumpOff));
    const qint64 overrun = between(lines, boilerOff, pumpOff);
    if (secondSignal) {
        QVERIFY2(cut < pumpOff && between(lines, cut, pumpOff) <= p.cardPoll + latenessSlackMs,
            qPrintable(QStringLiteral("pump off %1 ms after the second request").arg(between(lines, cut, pumpOff))));
        QVERIFY2(overrun < p.shutdown, qPrintable(QStringLiteral("pump ran on for %1 ms").arg(overrun)));
    } else {
        QVERIFY2(overrun >= p.shutdown - timingSlackMs,
            qPrintable(QStringLiteral("pump ran on for %1 ms only").arg(overrun)));
    }
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.simulatorRunning());
    QVERIFY(house.stop());
}

void tst_houseOrderlyStop::stopWhileCardSilent_data()
{
    QTest::addColumn<int>("silentMs");
    // -1: the card never answers again before the stop's deadline.
    QTest::newRow("card silent past the deadline") << -1;
    QTest::newRow("card back within the deadline") << 4000;
}

// A card that does not answer holds its relays: the boiler it was told to stop
// may still fire. The stop ends well only once the card has read the boiler
// relay back as off, and the overrun counts from then.
void tst_houseOrderlyStop::stopWhileCardSilent()
{
    QFETCH(int, silentMs);

    virtualInstallation house;
    virtualInstallation::periods p;
    p.shutdown = 4000;
    const int deadline = 8000;
    house.configure(QStringLiteral("controllogic"), QStringLiteral("stopdeadline"), QString::number(deadline));
    QVERIFY2(house.launchDemand(p, QStringLiteral("room"), virtualInstallation::alwaysOn()), qPrintable(house.error()));
    QVERIFY(house.inject(QStringLiteral("fault card1 missing")) >= 0);

    const int stop = house.mark(QStringLiteral("stop"));
    QVERIFY(stop >= 0);
    QElapsedTimer sinceStop;
    sinceStop.start();
    QVERIFY(house.controller().signal(SIGTERM));
    int code = -1;
    if (silentMs < 0) {
        QVERIFY2(house.controller().waitForFinished(deadline + 10000, &code), "the controller did not end");
        QVERIFY2(sinceStop.elapsed() >= deadline - timingSlackMs,
            qPrintable(QStringLiteral("gave up after %1 ms").arg(sinceStop.elapsed())));
        QVERIFY2(code != 0, "a stop that left the boiler unconfirmed exited 0");
        const QStringList log = house.controller().messages();
        QVERIFY(log.contains(QStringLiteral(
            "Orderly stop - boiler off not confirmed by card1Power2Control: relay card1Power2 may still be on")));
        QVERIFY(!log.filter(QStringLiteral("Boiler relay card1Power2 not confirmed off")).isEmpty());
        QVERIFY(!log.contains(QStringLiteral("Orderly stop - overrun passed, pump off")));
        // What remains: nobody writes the card, which holds the boiler on.
        QVERIFY(house.relays().value(QStringLiteral("boiler")));
        return;
    }

    QTest::qWait(silentMs);
    QVERIFY(house.controller().running());
    QVERIFY(house.inject(QStringLiteral("clear card1 missing")) >= 0);
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 10000, stop);
    QVERIFY2(boilerOff >= 0, "the boiler was not switched off when its card came back");
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, p.shutdown + 10000, boilerOff);
    QVERIFY2(pumpOff >= 0, "the pump never stopped");
    QVERIFY2(house.controller().waitForFinished(10000, &code), "the controller did not end after the pump");
    QCOMPARE(code, 0);
    const QList<QJsonObject> lines = house.events();
    const qint64 overrun = between(lines, boilerOff, pumpOff);
    QVERIFY2(overrun >= p.shutdown - timingSlackMs,
        qPrintable(QStringLiteral("pump ran on for %1 ms after the boiler really stopped").arg(overrun)));
    QVERIFY(house.controller().messages().contains(QStringLiteral("Orderly stop - overrun passed, pump off")));
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
}

void tst_houseOrderlyStop::restartWhileCardMissing_data()
{
    QTest::addColumn<int>("backAfterMs");
    // Long after the new controller's bounded wait for the card's report (it
    // would have fired on meanwhile, its off time counted from its own command),
    // and within that wait.
    QTest::newRow("card back 15 s after the restart") << 15000;
    QTest::newRow("card back before the bounded wait ends") << 2000;
}

// A stop its card never confirmed, then a new controller while the card is
// still missing: the boiler may still fire. When the card comes back, the off
// time and the overrun count from the boiler's real stop, not from a command
// that never reached the card.
void tst_houseOrderlyStop::restartWhileCardMissing()
{
    QFETCH(int, backAfterMs);

    virtualInstallation house;
    virtualInstallation::periods p;
    p.shutdown = 3000;
    p.minOff = 4000;
    const int deadline = 3000;
    house.configure(QStringLiteral("controllogic"), QStringLiteral("stopdeadline"), QString::number(deadline));
    // Without a pressure flag on the missing card nothing else holds the boiler
    // off meanwhile: only the rule for a boiler that may still fire does.
    house.configure(QStringLiteral("controllogic"), QStringLiteral("pressureok"), QString());
    QVERIFY2(house.launchDemand(p, QStringLiteral("room"), virtualInstallation::alwaysOn()), qPrintable(house.error()));
    QVERIFY(house.inject(QStringLiteral("fault card1 missing")) >= 0);
    QVERIFY(house.controller().signal(SIGTERM));
    int code = -1;
    QVERIFY2(house.controller().waitForFinished(deadline + 10000, &code), "the controller did not end");
    QVERIFY2(code != 0, "a stop that left the boiler unconfirmed exited 0");

    QVERIFY2(house.startController(), qPrintable(house.error()));
    QTest::qWait(backAfterMs);
    const int back = house.inject(QStringLiteral("clear card1 missing"));
    QVERIFY(back >= 0);
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 10000, back);
    QVERIFY2(boilerOff >= 0, "the boiler was not switched off when its card came back");
    // The demand stands, so the boiler fires again once its off time has passed.
    const int boilerOn = house.waitForRelay(QStringLiteral("boiler"), true, p.minOff + p.shutdown + 20000, boilerOff);
    QVERIFY2(boilerOn >= 0, "the boiler never fired again");
    const QList<QJsonObject> lines = house.events();
    QVERIFY2(between(lines, boilerOff, boilerOn) >= p.minOff - timingSlackMs,
        qPrintable(QStringLiteral("boiler on again %1 ms after its real stop, off time %2 ms")
                .arg(between(lines, boilerOff, boilerOn))
                .arg(p.minOff)));
    // The pump carries the heat out from the real stop (the demand keeps it on after).
    QVERIFY2(!relayBetween(lines, QStringLiteral("pump"), false, back, boilerOn),
        "the pump stopped before the boiler fired");
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
}

QTEST_MAIN(tst_houseOrderlyStop)
#include "tst_houseOrderlyStop.moc"
