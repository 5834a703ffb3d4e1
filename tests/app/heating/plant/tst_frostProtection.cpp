/*
 * Feeds frostProtection a list of temperatures and compares when it is active and which alarm text
 * is left at the end. It takes no clock, so the result depends only on the order of the readings.
 * The rows fix the band between starting and ending: it starts below the threshold and ends 2 K
 * above it.
 */
#include <QTest>

#include "frostProtection.h"
#include "plantFixture.h"

class tst_frostProtection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readings_data();
    void readings();
};

void tst_frostProtection::readings_data()
{
    // One reading a cycle, in C, or "-" for none usable. The trace: # frost
    // protection runs the heating, . it does not.
    QTest::addColumn<double>("threshold");
    QTest::addColumn<QString>("readings");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("alarm");

    QTest::newRow("at the threshold: nothing") << 5.0 << "6.0 5.0"
                                               << ".."
                                               << "";
    // 4.9 starts it, 6.9 is still inside the band and 7.0 ends it; the second 6.9 does not start
    // it again.
    QTest::newRow("below runs until 2 K above") << 5.0 << "6.0 4.9 6.9 7.0 6.9"
                                                << ".##.."
                                                << "";
    // The alarm keeps the 4.0 that started it, not the later 5.5.
    QTest::newRow("a reading back above the threshold does not end it") << 5.0 << "4.0 5.5"
                                                                        << "##"
                                                                        << "Frost protection active: 4.0 C below 5.0 C";
    // A missing reading ends the protection at once, and the next cold one starts it anew.
    QTest::newRow("no usable reading protects nothing") << 5.0 << "3.0 - 3.0"
                                                        << "#.#"
                                                        << "Frost protection active: 3.0 C below 5.0 C";
    // The end is at -1.5 + 2 = 0.5, so 0.4 keeps it active.
    QTest::newRow("a threshold below zero") << -1.5 << "-1.0 -1.6 0.4 0.5"
                                            << ".##."
                                            << "";
}

void tst_frostProtection::readings()
{
    QFETCH(double, threshold);
    QFETCH(QString, readings);
    QFETCH(QString, trace);
    QFETCH(QString, alarm);

    plantFixture plant;
    frostProtection frost(threshold, &plant.debug, plant.alarms());
    QString seen;
    for (const QString &reading : readings.split(QLatin1Char(' '))) {
        const bool usable = reading != QLatin1String("-");
        // The 0.0 that goes with an unusable reading lies below a threshold of 5.0, so the flag
        // has to be what counts.
        frost.update(usable, usable ? reading.toDouble() : 0.0);
        // While active the wish stands, unheld by anti-cycling below.
        for (const bool wanted : { false, true }) {
            // The second argument is the opposite of the wish, so both a start and a stop are
            // asked for.
            const std::optional<bool> verdict = frost.decide(wanted, !wanted);
            // A verdict exists exactly while the protection is active; otherwise the decision is
            // left to others.
            QCOMPARE(verdict.has_value(), frost.isActive());
            QVERIFY(!verdict || *verdict == wanted);
        }
        seen += frost.isActive() ? QLatin1Char('#') : QLatin1Char('.');
    }
    QCOMPARE(seen, trace);
    QCOMPARE(plant.alarmText(), alarm);
}

QTEST_GUILESS_MAIN(tst_frostProtection)
#include "tst_frostProtection.moc"
