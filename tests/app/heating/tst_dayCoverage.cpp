/*
 * Checks how a weekly programme is cut into the minutes that fall on one weekday, where a period
 * that runs past midnight is shared between two days. The table rows feed spans() and compare its
 * result as text, so a failing row shows the period's index, its minutes and the carried mark
 * together. A second test builds one Tuesday and asks how many periods cover a minute and where
 * the covered state next changes.
 */
#include <QTest>

#include "dayCoverage.h"
#include "programmeFixture.h"

namespace
{
using programmeFixture::make;

// "period:from-to" for each span, "+" marking a carried one.
QString describe(const QVector<dayCoverage::span> &spans)
{
    QStringList parts;
    for (const dayCoverage::span &s : spans)
        parts << QStringLiteral("%1:%2-%3%4").arg(s.period).arg(s.from).arg(s.to).arg(s.carried ? "+" : "");
    return parts.join(QLatin1Char(' '));
}
} // namespace

Q_DECLARE_METATYPE(timePeriod)

class tst_dayCoverage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void spans_data();
    void spans();
    void coverage();
};

void tst_dayCoverage::spans_data()
{
    QTest::addColumn<QList<timePeriod>>("programme");
    QTest::addColumn<int>("weekday");
    QTest::addColumn<QString>("expected");

    // 22:00 is minute 1320 and 1320 + 180 = 1500, so Monday's part stops at 1440 and the other 60
    // minutes belong to Tuesday.
    const QList<timePeriod> late { make(timePeriod::Monday, 22, 0, 180) };
    QTest::newRow("start day keeps its part") << late << 1 << "0:1320-1440";
    QTest::newRow("next day gets the rest") << late << 2 << "0:0-60+";
    QTest::newRow("no other day") << late << 7 << "";
    QTest::newRow("Sunday runs on into Monday")
        << QList<timePeriod> { make(timePeriod::Sunday, 23, 0, 120) } << 1 << "0:0-60+";
    QTest::newRow("a whole day from noon")
        << QList<timePeriod> { make(timePeriod::Wednesday, 12, 0, 1440) } << 4 << "0:0-720+";
    // Spans follow the programme's order, not the clock, so 0:360-420 stands before 1:0-30. Within
    // period 1, the 1380 + 90 - 1440 = 30 minutes left over from Tuesday precede Wednesday's own
    // start.
    QTest::newRow("every day: the carried part comes first")
        << QList<timePeriod> { make(127, 6, 0, 60), make(127, 23, 0, 90) } << 3 << "0:360-420 1:0-30+ 1:1380-1440";
    // 1380 + 60 is exactly 1440, so the next day must not get an empty carried span.
    QTest::newRow("ending at midnight carries nothing")
        << QList<timePeriod> { make(127, 23, 0, 60) } << 3 << "0:1380-1440";
    QTest::newRow("an impossible start is nowhere") << QList<timePeriod> { make(127, 25, 0, 600) } << 3 << "";
}

void tst_dayCoverage::spans()
{
    QFETCH(QList<timePeriod>, programme);
    QFETCH(int, weekday);
    QFETCH(QString, expected);
    QCOMPARE(describe(dayCoverage::spans(programme, weekday)), expected);
}

// What the day before runs on past midnight counts with the day's own periods.
void tst_dayCoverage::coverage()
{
    const dayCoverage tuesday({ make(timePeriod::Monday, 22, 0, 180), make(timePeriod::Tuesday, 0, 30, 60) }, 2);
    QCOMPARE(tuesday.count(15), 1);
    QCOMPARE(tuesday.count(45), 2);
    // The end minute is left out: 30 + 60 = 90 is already free, and so it is also the first
    // uncovered minute counted from 0.
    QCOMPARE(tuesday.count(90), 0);
    QCOMPARE(tuesday.next(0, false), 90);
    // Nothing is covered from 90 on; the answer is then the day's length, one past its last
    // minute.
    QCOMPARE(tuesday.next(90, true), timePeriod::minutesPerDay);
}

QTEST_GUILESS_MAIN(tst_dayCoverage)
#include "tst_dayCoverage.moc"
