/*
 * Plays a row of wishes against antiCycling, one a second on the fixture's clock, and compares the
 * resulting boiler states. cycles() stands in for the control logic: it asks for a verdict,
 * applies it and reports each change back, since the hold times run from those reports.
 */
#include <QTest>

#include "antiCycling.h"
#include "plantFixture.h"

class tst_antiCycling : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cycles_data();
    void cycles();
};

void tst_antiCycling::cycles_data()
{
    // One wish a second: 1 boiler wanted, 0 not, x a protection above stops the
    // boiler (anti-cycling is not asked). The trace: B boiler on, . off.
    QTest::addColumn<int>("minOff");
    QTest::addColumn<int>("minOn");
    QTest::addColumn<QString>("wishes");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("logged");

    QTest::newRow("the first start is not held") << 5000 << 0 << "111"
                                                 << "BBB"
                                                 << "";
    // Off at second 3, so the restart waits until second 8.
    QTest::newRow("min off time holds a restart") << 5000 << 0 << "1110111111"
                                                  << "BBB.....BB"
                                                  << "Anti-cycling - boiler held off";
    // On at second 0, so the stop wished at second 2 waits until second 4.
    QTest::newRow("min on time holds a stop") << 0 << 4000 << "1100000"
                                              << "BBBB..."
                                              << "Anti-cycling - boiler held on";
    // The stop at second 2 did not come from a wish, but still holds the restart until second 7.
    QTest::newRow("a stop from above starts the off time") << 5000 << 0 << "11x1111111"
                                                           << "BB.....BBB"
                                                           << "Anti-cycling - boiler held off";
    QTest::newRow("a stop from above is not held by min on time") << 0 << 100000 << "1x00"
                                                                  << "B..."
                                                                  << "";
    // Changes fall at seconds 3, 6 and 9; the wishes in between are held.
    QTest::newRow("both limits against a toggling wish") << 3000 << 3000 << "1010101010"
                                                         << "BBB...BBB."
                                                         << "Anti-cycling - boiler held on";
}

void tst_antiCycling::cycles()
{
    QFETCH(int, minOff);
    QFETCH(int, minOn);
    QFETCH(QString, wishes);
    QFETCH(QString, trace);
    QFETCH(QString, logged);

    plantFixture plant;
    antiCycling cycling(minOff, minOn, &plant.debug, plant.clock());
    bool on = false;
    QString seen;
    for (int i = 0; i < wishes.size(); ++i) {
        plant.now = i * 1000;
        const QChar w = wishes.at(i);
        const bool wanted = w == QLatin1Char('1');
        // An empty verdict means no objection, so the wish passes unchanged.
        const bool command = w == QLatin1Char('x') ? false : cycling.decide(wanted, on).value_or(wanted);
        // Reported for stops from above too, and only on a change: a report every second would not
        // mark when the boiler switched.
        if (command != on)
            cycling.boilerChanged(command);
        on = command;
        seen += on ? QLatin1Char('B') : QLatin1Char('.');
    }
    QCOMPARE(seen, trace);
    // The log is searched only when the row names a line.
    if (!logged.isEmpty())
        QVERIFY2(plant.capture.contains(logged), qPrintable(plant.capture.texts().join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(tst_antiCycling)
#include "tst_antiCycling.moc"
