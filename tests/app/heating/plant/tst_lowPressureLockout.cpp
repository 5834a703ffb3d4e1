/*
 * Runs the boiler's low-pressure lockout through patterns of readings, one a second, on a clock
 * the test moves. Each second patterns() stores the card's flags, lets the lockout take them in
 * with update(), then asks decide() and adds one character to a trace. The trace, shortened by
 * runs(), and the alarm text left after the last reading are compared with the row. The order
 * within a second matters: clock, flags, update(), verdict.
 */
#include <QTest>

#include "lowPressureLockout.h"
#include "plantFixture.h"

class tst_lowPressureLockout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void patterns_data();
    void patterns();
};

void tst_lowPressureLockout::patterns_data()
{
    // One reading a second: 1 pressure OK, 0 low, x the card offline, - the
    // flag never written on a card online. The trace: # locked out, . free.
    QTest::addColumn<QString>("readings");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("alarm");

    QTest::newRow("steady OK") << "1111111111111"
                               << ".13"
                               << "";
    QTest::newRow("low for 10 s locks out") << "000000000000"
                                            << ".10 #2"
                                            << "Low pressure - boiler locked out";
    QTest::newRow("low for 9 s: no lockout") << "000000000111"
                                             << ".12"
                                             << "";
    // The 11 low readings lock out at second 10. The first OK comes at second 11, so release comes
    // at second 21: 11 locked seconds, then one free. The alarm has cleared by then.
    QTest::newRow("release after 10 s OK") << "0000000000011111111111"
                                           << ".10 #11 .1"
                                           << "";
    QTest::newRow("OK for 9 s does not release") << "00000000000111111111000"
                                                 << ".10 #13"
                                                 << "Low pressure - boiler locked out";
    const QString flicker = QStringLiteral("0000000011").repeated(4);
    // Short OK spells do not clear the low time: 8 s up to second 8 and 2 s from second 10 make 10
    // s at second 12. With 2 s of OK at a time, release is not reached.
    QTest::newRow("flicker, 8 s low in 10: locked out for good") << flicker << ".12 #28"
                                                                 << "Low pressure - boiler locked out";
    // Lockout comes at second 15, on an OK reading, as the second dip completes 5 + 5 s. The 10 s
    // of OK that release it run from there to second 25.
    QTest::newRow("two dips of 5 s within 20 s") << "00000111110000011111111111"
                                                 << ".15 #10 .1"
                                                 << "";
    // The row holds 12 low seconds in all, but no span of 20 s holds more than 6, so old low time
    // must drop out of the sum.
    QTest::newRow("dips of 3 s in 10 never add up") << QStringLiteral("0001111111").repeated(4) << ".40"
                                                    << "";
    QTest::newRow("card offline counts as low") << "xxxxxxxxxxx"
                                                << ".10 #1"
                                                << "Low pressure - boiler locked out: card offline";
    QTest::newRow("no flag on a card online is OK") << "-----------"
                                                    << ".11"
                                                    << "";
}

void tst_lowPressureLockout::patterns()
{
    QFETCH(QString, readings);
    QFETCH(QString, trace);
    QFETCH(QString, alarm);

    plantFixture plant;
    lowPressureLockout lockout(QStringLiteral("card1Prs1OK"), &plant.debug, plant.alarms(), plant.clock());
    QString seen;
    for (int i = 0; i < readings.size(); ++i) {
        plant.now = i * 1000;
        const QChar r = readings.at(i);
        plant.store->store(QStringLiteral("card1Online"), r != QLatin1Char('x'));
        if (r == QLatin1Char('0') || r == QLatin1Char('1'))
            plant.store->store(QStringLiteral("card1Prs1OK"), r == QLatin1Char('1'));
        lockout.update(*plant.store);
        // Locked out means boiler off whatever is wanted; free leaves it to the links below.
        const std::optional<bool> verdict = lockout.decide(true, true);
        QCOMPARE(verdict.has_value(), lockout.isActive());
        seen += verdict == std::optional<bool>(false) ? QLatin1Char('#') : QLatin1Char('.');
    }
    QCOMPARE(runs(seen), trace);
    QCOMPARE(plant.alarmText(), alarm);
}

QTEST_GUILESS_MAIN(tst_lowPressureLockout)
#include "tst_lowPressureLockout.moc"
