/*
 * Steps the weekly pump exercise through cycles of one second and records in which of them it
 * runs. Two times move together: `plant.now`, the millisecond clock given to the exercise, and the
 * date and time passed to update(), which settle whether the exercise is due. The trace, shortened
 * by runs(), is compared with the row.
 */
#include <QTest>

#include "plantFixture.h"
#include "pumpExercise.h"

class tst_pumpExercise : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cycles_data();
    void cycles();
};

void tst_pumpExercise::cycles_data()
{
    // From Monday 14 December 2026 `start`, one cycle a second; `idle` gives
    // one state a second (1 idle, 0 demand), the last repeated. The trace:
    // # the exercise runs.
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<QString>("idle");
    QTest::addColumn<QString>("trace");

    // Seconds 0 to 59 run and second 60 does not, which makes 60 cycles. The 10 after them show
    // that it does not start again at once on the same day.
    QTest::newRow("due: once for 60 s") << 1 << "12:00"
                                        << "12:00:00" << 70 << "1"
                                        << "#60 .10";
    QTest::newRow("another day: none") << 2 << "12:00"
                                       << "12:00:00" << 5 << "1"
                                       << ".5";
    QTest::newRow("Sunday is 0") << 0 << "12:00"
                                 << "12:00:00" << 5 << "1"
                                 << ".5";
    QTest::newRow("not before the time") << 1 << "12:01"
                                         << "12:00:00" << 65 << "1"
                                         << ".60 #5";
    QTest::newRow("later that day: the first idle cycle") << 1 << "09:00"
                                                          << "12:00:00" << 3 << "1"
                                                          << "#3";
    QTest::newRow("waits for idle") << 1 << "12:00"
                                    << "12:00:00" << 5 << "001"
                                    << ".2 #3";
    // The demand in second 2 ends the run after two cycles. From second 3 the plant is idle again,
    // yet the run is not resumed: its day is used up.
    QTest::newRow("demand ends it, once a day") << 1 << "12:00"
                                                << "12:00:00" << 8 << "1101"
                                                << "#2 .6";
    // Two cycles belong to Monday; the third is 00:00:00 on Tuesday, day 2.
    QTest::newRow("the day begins at midnight") << 2 << "00:00"
                                                << "23:59:58" << 5 << "1"
                                                << ".2 #3";
}

void tst_pumpExercise::cycles()
{
    QFETCH(int, day);
    QFETCH(QString, at);
    QFETCH(QString, start);
    QFETCH(int, cycles);
    QFETCH(QString, idle);
    QFETCH(QString, trace);

    plantFixture plant;
    pumpExercise exercise(day, QTime::fromString(at, QStringLiteral("HH:mm")), &plant.debug, plant.clock());
    const QDateTime from(QDate(2026, 12, 14), QTime::fromString(start, QStringLiteral("HH:mm:ss")));
    QString seen;
    for (int i = 0; i < cycles; ++i) {
        plant.now = i * 1000;
        // The last state holds for the cycles beyond the string: with "001", cycles 3 and 4 read
        // index 2. A row's `idle` must therefore not be empty.
        const bool quiet = idle.at(qMin(i, idle.size() - 1)) == QLatin1Char('1');
        seen += exercise.update(quiet, from.addSecs(i)) ? QLatin1Char('#') : QLatin1Char('.');
    }
    QCOMPARE(runs(seen), trace);
}

QTEST_GUILESS_MAIN(tst_pumpExercise)
#include "tst_pumpExercise.moc"
