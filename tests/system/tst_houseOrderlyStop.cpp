/*
 * Plays the same stop twice, once per data row, each time with a fresh house. A mark written to
 * the event log just before each signal gives the index from which the relay lines are searched
 * and timed. The boiler's stop is checked alike in both rows; the length of the pump's overrun and
 * the last log line tell them apart.
 */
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
    // Set before the launch, which takes the periods. The overrun has to be long enough for the
    // second signal to arrive while the pump still runs.
    p.shutdown = 6000;
    QVERIFY2(house.launch(p, virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn(),
                 { QStringLiteral("--tank"), QStringLiteral("60") },
                 { QStringLiteral("thermostat room closed"), QStringLiteral("thermostat tank open") }),
        qPrintable(house.error()));
    QVERIFY2(house.waitForRelay(QStringLiteral("boiler"), true, 30000) >= 0, "the boiler never started");

    // The mark comes before the signal; the other way round, the boiler's off line could land
    // ahead of the index and be missed.
    const int stop = house.mark(QStringLiteral("stop"));
    QVERIFY(stop >= 0);
    QVERIFY(house.controller().signal(SIGTERM));
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 10000, stop);
    QVERIFY2(boilerOff >= 0, "the boiler kept firing after the stop request");
    QList<QJsonObject> lines = house.events();
    // No overrun applies to the boiler: one card poll plus the slack is all it gets.
    QVERIFY2(between(lines, stop, boilerOff) <= p.cardPoll + latenessSlackMs,
        qPrintable(QStringLiteral("boiler off %1 ms after the request").arg(between(lines, stop, boilerOff))));
    QVERIFY(
        house.controllerLogged(QStringLiteral("Orderly stop - boiler off, pump runs on for %1 ms").arg(p.shutdown)));

    // Stays -1 in the row without a second signal, where it is not read.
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
    // Both ways of stopping count as a regular end, the one cut short included.
    QCOMPARE(code, 0);
    QVERIFY(house.controller().messages().contains(lastLine));

    lines = house.events();
    QVERIFY(!relayBetween(lines, QStringLiteral("pump"), false, stop, pumpOff));
    const qint64 overrun = between(lines, boilerOff, pumpOff);
    if (secondSignal) {
        // The pump must go off after the second request, not before it, and within one poll plus
        // slack.
        QVERIFY2(cut < pumpOff && between(lines, cut, pumpOff) <= p.cardPoll + latenessSlackMs,
            qPrintable(QStringLiteral("pump off %1 ms after the second request").arg(between(lines, cut, pumpOff))));
        // With the shutdown of 6000 ms, a pump that ran on for 6000 ms or more was not cut short.
        QVERIFY2(overrun < p.shutdown, qPrintable(QStringLiteral("pump ran on for %1 ms").arg(overrun)));
    } else {
        QVERIFY2(overrun >= p.shutdown - timingSlackMs,
            qPrintable(QStringLiteral("pump ran on for %1 ms only").arg(overrun)));
    }
    QVERIFY(house.safetyFaults().isEmpty());
    // Only the controller was signalled, so the simulator must still be there after it has ended.
    QVERIFY(house.simulatorRunning());
    QVERIFY(house.stop());
}

QTEST_MAIN(tst_houseOrderlyStop)
#include "tst_houseOrderlyStop.moc"
