#include <QElapsedTimer>
#include <QTest>

#include <csignal>

#include "houseChecks.h"
#include "virtualInstallation.h"

using houseChecks::between;

// A controller killed while the boiler fires leaves the relays as they were.
// The next one must stop the boiler at once and keep the water moving through
// the hot exchanger for the overrun before it follows the demand again.
class tst_houseRestart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void restartAfterKillRunsOverrun();
    void stopDuringStart_data();
    void stopDuringStart();
    void restartKeepsTheOffTime();
    void restartOwesTheOverrun();
};

void tst_houseRestart::restartAfterKillRunsOverrun()
{
    virtualInstallation house;
    virtualInstallation::periods p;
    // Longer than the start of a sanitized controller, so that a pump switched
    // off by the first cycle would show.
    p.shutdown = 5000;
    QVERIFY2(
        house.prepare(p, virtualInstallation::alwaysOn(), virtualInstallation::neverOn()), qPrintable(house.error()));
    QVERIFY2(house.startSimulator({ QStringLiteral("--room"), QStringLiteral("15") }), qPrintable(house.error()));
    house.send(QStringLiteral("thermostat room closed"));
    // Both controllers keep their household state in the test's folder.
    const QMap<QString, QString> environment { { QStringLiteral("HESTAVAR_STATE_DIR"), house.directory() } };
    QVERIFY2(house.startController(environment), qPrintable(house.error()));
    const int pumpOn = house.waitForRelay(QStringLiteral("pump"), true, 30000);
    QVERIFY2(pumpOn >= 0, "no heating to interrupt");
    QVERIFY(house.waitForRelay(QStringLiteral("boiler"), true, 30000, pumpOn) >= 0);

    int code = 0;
    QVERIFY2(!house.controller().terminate(10000, &code, SIGKILL), "the controller survived SIGKILL");
    // Nobody asks for heat when the new controller comes up, so only the overrun keeps the pump on.
    house.send(QStringLiteral("thermostat room open"));
    const QMap<QString, bool> left = house.relays();
    QVERIFY(left.value(QStringLiteral("boiler")));
    QVERIFY(left.value(QStringLiteral("pump")));

    const int from = house.events().size();
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    QVERIFY2(house.startController(environment), qPrintable(house.error()));
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 20000, from);
    QVERIFY2(boilerOff >= 0, "the boiler left on was not switched off");
    // The card's start switches it, before any cycle of the logic.
    QVERIFY2(sinceRestart.elapsed() < 10000,
        qPrintable(QStringLiteral("boiler off after %1 ms").arg(sinceRestart.elapsed())));
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, 30000, from);
    QVERIFY2(pumpOff > boilerOff, "the pump went off before the boiler");

    const QList<QJsonObject> lines = house.events();
    const qint64 overrun = houseChecks::at(lines, pumpOff) - houseChecks::at(lines, boilerOff);
    QVERIFY2(overrun >= p.shutdown, qPrintable(QStringLiteral("pump ran on for %1 ms").arg(overrun)));
    QVERIFY(!houseChecks::relayBetween(lines, QStringLiteral("boiler"), true, from, lines.size()));
    QVERIFY(!houseChecks::relayBetween(lines, QStringLiteral("pump"), true, from, lines.size()));

    const QStringList log = house.controller().messages();
    QVERIFY(log.contains(QStringLiteral("Boiler relay on at start - boiler off, pump kept on")));
    QVERIFY(log.contains(
        QStringLiteral("Boiler relay found on at start - boiler off, pump runs on for %1 ms").arg(p.shutdown)));
    QVERIFY(QTest::qWaitFor(
        [&]() {
            return house.controller().messages().contains(
                QStringLiteral("Overrun after restart passed - control resumes"));
        },
        10000));

    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

void tst_houseRestart::stopDuringStart_data()
{
    // Milliseconds after the new controller's first line.
    QTest::addColumn<int>("delayMs");
    QTest::newRow("while it reads its configuration") << 0;
    QTest::newRow("around its cards' start") << 300;
    QTest::newRow("once it runs") << 1500;
}

// A stop signal at any moment of a start after a crash runs the same safe stop:
// the boiler left firing goes off and gets its overrun, and the program ends cleanly.
void tst_houseRestart::stopDuringStart()
{
    QFETCH(int, delayMs);
    virtualInstallation house;
    virtualInstallation::periods p;
    p.shutdown = 4000;
    QVERIFY2(
        house.prepare(p, virtualInstallation::alwaysOn(), virtualInstallation::neverOn()), qPrintable(house.error()));
    QVERIFY2(house.startSimulator({ QStringLiteral("--room"), QStringLiteral("15") }), qPrintable(house.error()));
    house.send(QStringLiteral("thermostat room closed"));
    QVERIFY2(house.startController(), qPrintable(house.error()));
    QVERIFY2(house.waitForRelay(QStringLiteral("boiler"), true, 30000) >= 0, "no heating to interrupt");
    int code = 0;
    QVERIFY(!house.controller().terminate(10000, &code, SIGKILL));
    house.send(QStringLiteral("thermostat room open"));
    QVERIFY(house.relays().value(QStringLiteral("boiler")));

    const int from = house.events().size();
    QVERIFY2(house.startController(), qPrintable(house.error()));
    QVERIFY(QTest::qWaitFor([&]() { return !house.controller().lines().isEmpty(); }, 20000));
    if (delayMs > 0)
        QTest::qWait(delayMs);
    QVERIFY(house.controller().signal(SIGTERM));
    QVERIFY2(house.controller().waitForFinished(p.shutdown + 20000, &code), "the controller did not end cleanly");
    QCOMPARE(code, 0);

    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 2000, from);
    QVERIFY2(boilerOff >= 0, "the boiler left firing was not switched off");
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, 2000, boilerOff);
    QVERIFY2(pumpOff >= 0, "the pump was left running");
    const QList<QJsonObject> lines = house.events();
    QVERIFY2(between(lines, boilerOff, pumpOff) >= p.shutdown - houseChecks::timingSlackMs,
        qPrintable(QStringLiteral("pump ran on for %1 ms").arg(between(lines, boilerOff, pumpOff))));
    QVERIFY(!houseChecks::relayBetween(lines, QStringLiteral("boiler"), true, from, lines.size()));
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
}

// A restart soon after an orderly stop: the new process knows when the boiler
// stopped and keeps the minimum off time, with the thermostat calling throughout.
void tst_houseRestart::restartKeepsTheOffTime()
{
    virtualInstallation house;
    virtualInstallation::periods p;
    p.minOff = 15000;
    QVERIFY2(house.launch(p, virtualInstallation::alwaysOn(), virtualInstallation::neverOn(),
                 { QStringLiteral("--room"), QStringLiteral("15") }, { QStringLiteral("thermostat room closed") }),
        qPrintable(house.error()));
    QVERIFY2(house.waitForRelay(QStringLiteral("boiler"), true, 30000) >= 0, "no heating to stop");
    int code = -1;
    QVERIFY(house.controller().terminate(p.shutdown + 20000, &code));
    QCOMPARE(code, 0);
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 2000);
    QVERIFY(boilerOff >= 0);

    QVERIFY2(house.startController(), qPrintable(house.error()));
    const int boilerOn = house.waitForRelay(QStringLiteral("boiler"), true, p.minOff + 30000, boilerOff);
    QVERIFY2(boilerOn >= 0, "the heating did not come back");
    const QList<QJsonObject> lines = house.events();
    QVERIFY2(between(lines, boilerOff, boilerOn) >= p.minOff - houseChecks::timingSlackMs,
        qPrintable(QStringLiteral("boiler on %1 ms after its stop").arg(between(lines, boilerOff, boilerOn))));
    QVERIFY(house.controller().messages().filter(QStringLiteral("Plant record: boiler stopped")).size() == 1);
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.settle());
    QVERIFY(house.stop());
}

// A controller killed early in the pump's overrun: the next one runs the rest of it.
void tst_houseRestart::restartOwesTheOverrun()
{
    virtualInstallation house;
    virtualInstallation::periods p;
    p.shutdown = 12000;
    QVERIFY2(house.launch(p, virtualInstallation::alwaysOn(), virtualInstallation::neverOn(),
                 { QStringLiteral("--room"), QStringLiteral("15") }, { QStringLiteral("thermostat room closed") }),
        qPrintable(house.error()));
    QVERIFY2(house.waitForRelay(QStringLiteral("boiler"), true, 30000) >= 0, "no heating to stop");
    house.send(QStringLiteral("thermostat room open"));
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 20000);
    QVERIFY(boilerOff >= 0);
    QTest::qWait(2000);
    int code = 0;
    QVERIFY(!house.controller().terminate(10000, &code, SIGKILL));
    QVERIFY2(house.startController(), qPrintable(house.error()));
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, p.shutdown + 30000, boilerOff);
    QVERIFY2(pumpOff >= 0, "the pump never stopped");
    const QList<QJsonObject> lines = house.events();
    QVERIFY2(between(lines, boilerOff, pumpOff) >= p.shutdown - houseChecks::timingSlackMs,
        qPrintable(
            QStringLiteral("pump ran on for %1 ms of %2").arg(between(lines, boilerOff, pumpOff)).arg(p.shutdown)));
    QVERIFY(!houseChecks::relayBetween(lines, QStringLiteral("boiler"), true, boilerOff, lines.size()));
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
}

QTEST_MAIN(tst_houseRestart)
#include "tst_houseRestart.moc"
