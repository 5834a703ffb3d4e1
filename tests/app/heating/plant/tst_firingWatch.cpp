/*
 * Steps firingWatch through boiler states a second apart and reads the alarm from the registry
 * after each one. The cases fix when the silent time starts and what ends it.
 */
#include <QTest>

#include "firingWatch.h"
#include "plantFixture.h"

class tst_firingWatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cycles_data();
    void cycles();
};

void tst_firingWatch::cycles_data()
{
    // One state a second: F boiler on and firing, s on and silent, - off. The
    // trace: # the alarm stands. Timeout 3 s.
    QTest::addColumn<QString>("states");
    QTest::addColumn<QString>("trace");

    QTest::newRow("firing") << "FFFFF"
                            << ".....";
    QTest::newRow("silent for the timeout") << "sssss"
                                            << "...##";
    // The count starts at the first silent second after firing, which is 3, so at second 5 only 2
    // s have passed.
    QTest::newRow("firing in time") << "ssFsss"
                                    << "......";
    QTest::newRow("firing at last clears") << "ssssF"
                                           << "...#.";
    // Being off at second 4 clears the alarm, and the new count from second 5 has reached only 2 s
    // at the end.
    QTest::newRow("off clears and restarts the count") << "ssss-sss"
                                                       << "...#....";
}

void tst_firingWatch::cycles()
{
    QFETCH(QString, states);
    QFETCH(QString, trace);

    plantFixture plant;
    firingWatch watch(3000, &plant.debug, plant.alarms(), plant.clock());
    QString seen;
    for (int i = 0; i < states.size(); ++i) {
        plant.now = i * 1000;
        const QChar s = states.at(i);
        // Silent means on without firing; off is passed as neither.
        watch.update(s != QLatin1Char('-'), s == QLatin1Char('F'));
        seen += plant.alarms()->isActive(QStringLiteral("BoilerNotFiring")) ? QLatin1Char('#') : QLatin1Char('.');
    }
    QCOMPARE(seen, trace);
}

QTEST_GUILESS_MAIN(tst_firingWatch)
#include "tst_firingWatch.moc"
