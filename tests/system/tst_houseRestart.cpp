#include <QElapsedTimer>
#include <QTest>

#include <csignal>

#include "houseChecks.h"
#include "virtualInstallation.h"

// A controller killed while the boiler fires leaves the relays as they were.
// The next one must stop the boiler at once and keep the water moving through
// the hot exchanger for the overrun before it follows the demand again.
class tst_houseRestart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void restartAfterKillRunsOverrun();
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

QTEST_MAIN(tst_houseRestart)
#include "tst_houseRestart.moc"
