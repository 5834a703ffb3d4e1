#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <memory>

#include "houseChecks.h"
#include "virtualInstallation.h"

using namespace houseChecks;

// `hestavar --safe-state`, the stop helper the service manager runs after the
// controller has gone, judged from the simulator's relay lines: after a
// controller that died with the boiler firing or in the pump's overrun it
// leaves the boiler off and the pump run for what is owed; after an orderly
// stop it moves nothing; a card that cannot be read is retried up to the
// logic's stop deadline.
class tst_houseSafeState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void afterTheControllerDied_data();
    void afterTheControllerDied();
    void afterAnOrderlyStopNothingMoves();
    void cardUnreadable_data();
    void cardUnreadable();

private:
    // Starts the helper on the house's configuration, as the unit's ExecStopPost does.
    static std::unique_ptr<systemProcess> startHelper(virtualInstallation &house);
};

std::unique_ptr<systemProcess> tst_houseSafeState::startHelper(virtualInstallation &house)
{
    auto helper = std::make_unique<systemProcess>(QStringLiteral(HESTAVAR_BIN));
    helper->setWorkingDirectory(house.directory());
    helper->setEnvironment(QStringLiteral("HESTAVAR_SYSROOT"), house.directory() + QStringLiteral("/sysroot"));
    helper->setEnvironment(QStringLiteral("HESTAVAR_STATE_DIR"), house.directory() + QStringLiteral("/state"));
    helper->setEnvironment(QStringLiteral("SERVICE_RESULT"), QStringLiteral("signal"));
    helper->setEnvironment(QStringLiteral("EXIT_CODE"), QStringLiteral("killed"));
    helper->setEnvironment(QStringLiteral("EXIT_STATUS"), QStringLiteral("KILL"));
    if (!helper->start({ QStringLiteral("--safe-state"), QStringLiteral("-c"), house.directory() + QLatin1Char('/') }))
        return nullptr;
    return helper;
}

void tst_houseSafeState::afterTheControllerDied_data()
{
    QTest::addColumn<bool>("inOverrun");
    // The boiler relay reads on: the whole overrun, from the card's readback of its off.
    QTest::newRow("killed while the boiler fired") << false;
    // The plant record owes the rest of the overrun, and no more than that.
    QTest::newRow("killed in the pump's overrun") << true;
}

void tst_houseSafeState::afterTheControllerDied()
{
    QFETCH(bool, inOverrun);
    virtualInstallation house;
    virtualInstallation::periods p;
    p.shutdown = 8000;
    const int killedAfterMs = 3000;
    QVERIFY2(house.launch(p, virtualInstallation::alwaysOn(), virtualInstallation::neverOn(),
                 { QStringLiteral("--room"), QStringLiteral("15") }, { QStringLiteral("thermostat room closed") }),
        qPrintable(house.error()));
    QVERIFY2(house.waitForRelay(QStringLiteral("boiler"), true, 30000) >= 0, "no heating to interrupt");
    int boilerOff = -1;
    if (inOverrun) {
        QVERIFY(house.command(QStringLiteral("thermostat room open")) >= 0);
        boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 20000);
        QVERIFY(boilerOff >= 0);
        QTest::qWait(killedAfterMs);
    }
    int code = 0;
    QVERIFY2(!house.controller().terminate(10000, &code, SIGKILL), "the controller survived SIGKILL");
    house.send(QStringLiteral("thermostat room open"));
    const QMap<QString, bool> left = house.relays();
    QCOMPARE(left.value(QStringLiteral("boiler")), !inOverrun);
    QVERIFY(left.value(QStringLiteral("pump")));

    const int from = house.events().size();
    const std::unique_ptr<systemProcess> helper = startHelper(house);
    QVERIFY2(helper, "the helper did not start");
    QVERIFY2(helper->waitForFinished(p.shutdown + 20000, &code), "the helper did not end");
    QCOMPARE(code, 0);
    if (!inOverrun) {
        boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 2000, from);
        QVERIFY2(boilerOff >= 0, "the boiler left firing was not switched off");
    }
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, 2000, from);
    QVERIFY2(pumpOff >= 0, "the pump was left running");
    const QList<QJsonObject> lines = house.events();
    const qint64 overrun = between(lines, boilerOff, pumpOff);
    QVERIFY2(overrun >= p.shutdown - timingSlackMs, qPrintable(QStringLiteral("pump ran on for %1 ms").arg(overrun)));
    // The rest of it, not a second overrun on top of what had run.
    if (inOverrun)
        QVERIFY2(overrun <= p.shutdown + latenessSlackMs,
            qPrintable(QStringLiteral("pump ran on for %1 ms of %2").arg(overrun).arg(p.shutdown)));
    QVERIFY(!relayBetween(lines, QStringLiteral("boiler"), true, from, lines.size()));
    QVERIFY(!relayBetween(lines, QStringLiteral("pump"), true, from, lines.size()));
    const QStringList log = helper->messages();
    if (inOverrun)
        QVERIFY2(!log.filter(QRegularExpression(QStringLiteral("^Safe state - boiler off, pump owes \\d+ ms of its "
                                                               "overrun \\(controller ended: signal, killed KILL\\)$")))
                     .isEmpty(),
            qPrintable(log.join(QLatin1Char('\n'))));
    else
        QVERIFY2(!log.filter(QRegularExpression(QStringLiteral(
                                 "^Safe state - boiler off confirmed by card1Power2Control, pump runs on "
                                 "for \\d+ ms$")))
                     .isEmpty(),
            qPrintable(log.join(QLatin1Char('\n'))));
    QVERIFY(log.contains(QStringLiteral("Safe state - overrun passed, pump off")));

    // The next controller finds the overrun paid: the pump stays off without a demand.
    const int restart = house.events().size();
    QVERIFY2(house.startController(), qPrintable(house.error()));
    QVERIFY(house.controllerLogged(QRegularExpression(
        QStringLiteral("^Plant record: boiler stopped \\d+ ms ago, pump owes 0 ms of its overrun$"))));
    QTest::qWait(2000);
    QVERIFY(!relayBetween(house.events(), QStringLiteral("pump"), true, restart, house.events().size()));
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
}

// After the controller's own stop has run the overrun the helper finds
// nothing to do, and does nothing: no second overrun.
void tst_houseSafeState::afterAnOrderlyStopNothingMoves()
{
    virtualInstallation house;
    virtualInstallation::periods p;
    QVERIFY2(house.launch(p, virtualInstallation::alwaysOn(), virtualInstallation::neverOn(),
                 { QStringLiteral("--room"), QStringLiteral("15") }, { QStringLiteral("thermostat room closed") }),
        qPrintable(house.error()));
    QVERIFY2(house.waitForRelay(QStringLiteral("boiler"), true, 30000) >= 0, "no heating to stop");
    int code = -1;
    QVERIFY(house.controller().terminate(p.shutdown + 20000, &code));
    QCOMPARE(code, 0);
    QVERIFY(house.waitForRelay(QStringLiteral("pump"), false, 2000) >= 0);

    const int from = house.events().size();
    QElapsedTimer running;
    running.start();
    const std::unique_ptr<systemProcess> helper = startHelper(house);
    QVERIFY2(helper, "the helper did not start");
    QVERIFY2(helper->waitForFinished(10000, &code), "the helper did not end");
    QCOMPARE(code, 0);
    // It leaves at its first look; a sanitized program takes its time to load.
    QVERIFY2(running.elapsed() < 5000, qPrintable(QStringLiteral("the helper ran %1 ms").arg(running.elapsed())));
    QVERIFY(house.mark(QStringLiteral("helper ended")) >= 0);
    const QList<QJsonObject> lines = house.events();
    for (int i = from; i < lines.size(); ++i)
        QVERIFY2(lines.at(i).value(QStringLiteral("event")) != QStringLiteral("relay"),
            qPrintable(
                QStringLiteral("the helper switched %1").arg(lines.at(i).value(QStringLiteral("role")).toString())));
    QVERIFY2(helper->messages().contains(QStringLiteral(
                 "Safe state - boiler and pump off, no overrun owed (controller ended: signal, killed KILL)")),
        qPrintable(helper->messages().join(QLatin1Char('\n'))));
    QVERIFY(house.stop());
}

void tst_houseSafeState::cardUnreadable_data()
{
    // How long the card stays silent after the helper started; -1 for good.
    QTest::addColumn<int>("silentMs");
    QTest::newRow("silent past the deadline") << -1;
    QTest::newRow("back within the deadline") << 1500;
}

void tst_houseSafeState::cardUnreadable()
{
    QFETCH(int, silentMs);
    virtualInstallation house;
    virtualInstallation::periods p;
    const int deadlineMs = 4000;
    house.configure(QStringLiteral("controllogic"), QStringLiteral("stopdeadline"), QString::number(deadlineMs));
    QVERIFY2(house.launch(p, virtualInstallation::alwaysOn(), virtualInstallation::neverOn(),
                 { QStringLiteral("--room"), QStringLiteral("15") }, { QStringLiteral("thermostat room closed") }),
        qPrintable(house.error()));
    QVERIFY2(house.waitForRelay(QStringLiteral("boiler"), true, 30000) >= 0, "no heating to interrupt");
    int code = 0;
    QVERIFY(!house.controller().terminate(10000, &code, SIGKILL));
    QVERIFY(house.inject(QStringLiteral("fault card1 missing")) >= 0);

    const int from = house.events().size();
    QElapsedTimer running;
    running.start();
    const std::unique_ptr<systemProcess> helper = startHelper(house);
    QVERIFY2(helper, "the helper did not start");
    if (silentMs >= 0) {
        QTest::qWait(silentMs);
        QVERIFY(house.inject(QStringLiteral("clear card1 missing")) >= 0);
    }
    QVERIFY2(helper->waitForFinished(deadlineMs + p.shutdown + 20000, &code), "the helper did not end");
    const QStringList log = helper->messages();
    QVERIFY(!log.filter(QRegularExpression(QStringLiteral("^Safe state - boiler card not answering: "))).isEmpty());
    if (silentMs < 0) {
        QCOMPARE(code, 1);
        QVERIFY2(
            running.elapsed() >= deadlineMs, qPrintable(QStringLiteral("gave up after %1 ms").arg(running.elapsed())));
        const QString line = QStringLiteral("Safe state - boiler off not confirmed by card1Power2Control within %1 ms: "
                                            "relay card1Power2 may still be on")
                                 .arg(deadlineMs);
        QVERIFY2(log.contains(line), qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY(!helper->lines().filter(QStringLiteral("Level0 - Safe State - ") + line).isEmpty());
        // Nobody reached the card: it holds the boiler on, as the log says.
        QVERIFY(house.relays().value(QStringLiteral("boiler")));
        QVERIFY(house.inject(QStringLiteral("clear card1 missing")) >= 0);
        // The controller killed above did not end cleanly: only the simulator is stopped here.
        house.stop();
        return;
    }
    QCOMPARE(code, 0);
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 2000, from);
    QVERIFY2(boilerOff >= 0, "the boiler was not switched off once the card answered");
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, 2000, boilerOff);
    QVERIFY2(pumpOff >= 0, "the pump was left running");
    const QList<QJsonObject> lines = house.events();
    QVERIFY2(between(lines, boilerOff, pumpOff) >= p.shutdown - timingSlackMs,
        qPrintable(QStringLiteral("pump ran on for %1 ms").arg(between(lines, boilerOff, pumpOff))));
    QVERIFY(log.contains(QStringLiteral("Safe state - boiler card answers again")));
    QVERIFY(house.safetyFaults().isEmpty());
    house.stop();
}

QTEST_MAIN(tst_houseSafeState)
#include "tst_houseSafeState.moc"
