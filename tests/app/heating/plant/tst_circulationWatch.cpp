/*
 * Runs circulationWatch through seconds of pump commands and flow readings and compares when it
 * raises its alarm and when it stops the boiler. Each cycle gives the reading first, then asks for
 * the verdict, then passes on the pump command, so the watch judges with the command of the cycle
 * before. The trace is compared in the short form made by runs().
 */
#include <QTest>

#include "circulationWatch.h"
#include "plantFixture.h"

class tst_circulationWatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cycles_data();
    void cycles();
};

void tst_circulationWatch::cycles_data()
{
    // `pump` and `flow` give one state a second, the last repeated to the end:
    // pump 1 on, 0 off; flow f 1.0 l/min, n 0.2, z 0.0, ? no current reading.
    // The trace: S the boiler stopped, A alarm only, . neither.
    QTest::addColumn<bool>("stops");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<QString>("pump");
    QTest::addColumn<QString>("flow");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("alarm");

    const QString noFlow = QStringLiteral("No circulation: 0.20 l/min below 0.50 l/min");
    QTest::newRow("flow above the minimum") << false << 40 << "1"
                                            << "f"
                                            << ".40"
                                            << "";
    // The pump is commanded at second 0, so the alarm stands from second 30.
    QTest::newRow("no flow: alarm once the pump ran 30 s") << false << 40 << "1"
                                                           << "n"
                                                           << ".30 A10" << noFlow;
    QTest::newRow("pump off: not judged") << false << 40 << "0"
                                          << "z"
                                          << ".40"
                                          << "";
    QTest::newRow("no reading: not judged") << true << 40 << "1"
                                            << "?"
                                            << ".40"
                                            << "";
    // The pump is off from second 10 to 19; the 30 seconds begin again at second 20 and end at
    // second 50.
    QTest::newRow("a pump restart spins up again")
        << false << 60 << QString(10, QLatin1Char('1')) + QString(10, QLatin1Char('0')) + "1" << "z"
        << ".50 A10"
        << "No circulation: 0.00 l/min below 0.50 l/min";
    // Stopped from second 30 to 329, then released for 30 seconds with the alarm still standing,
    // and stopped again at second 360 because the flow is still low.
    QTest::newRow("stop, retried every 5 minutes") << true << 400 << "1"
                                                   << "n"
                                                   << ".30 S300 A30 S40" << noFlow;
    QTest::newRow("flow back: released, alarm cleared")
        << true << 40 << "1" << QString(35, QLatin1Char('n')) + "f" << ".30 S5 .5"
        << "";
}

void tst_circulationWatch::cycles()
{
    QFETCH(bool, stops);
    QFETCH(int, cycles);
    QFETCH(QString, pump);
    QFETCH(QString, flow);
    QFETCH(QString, trace);
    QFETCH(QString, alarm);

    plantFixture plant;
    circulationWatch watch(0.5, stops, &plant.debug, plant.alarms(), plant.clock());
    QString seen;
    for (int i = 0; i < cycles; ++i) {
        plant.now = i * 1000;
        // Past the end of the string its last character repeats, so "n" alone describes all 400
        // seconds.
        const char f = flow.at(qMin(i, flow.size() - 1)).toLatin1();
        // An unusable reading also carries 0.0, which must not be taken for a standstill.
        watch.update(f != '?', f == 'f' ? 1.0 : f == 'n' ? 0.2 : 0.0);
        const bool stopped = watch.decide(true, true) == std::optional<bool>(false);
        // The watch may stop the boiler or stay silent, but must not demand that it runs.
        QVERIFY(!watch.decide(true, true).value_or(false));
        // A stop hides the alarm in the trace, so A means an alarm without a stop.
        seen += stopped ? QLatin1Char('S') : watch.isActive() ? QLatin1Char('A') : QLatin1Char('.');
        // As the logic does: the pump command of the cycle after its verdict.
        watch.pumpCommanded(pump.at(qMin(i, pump.size() - 1)) == QLatin1Char('1'));
    }
    QCOMPARE(runs(seen), trace);
    QCOMPARE(plant.alarmText(), alarm);
}

QTEST_GUILESS_MAIN(tst_circulationWatch)
#include "tst_circulationWatch.moc"
