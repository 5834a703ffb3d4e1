/*
 * Checks how a week view finds the minutes of one weekday where periods overlap or meet, and how
 * it paints them. The table-driven test calls the two static functions with lists of periods,
 * while the drawing test renders a view off screen and reads single pixels. Minutes count from
 * midnight, and day masks 1 and 2 stand for weekdays 1 and 2.
 */
#include <QImage>
#include <QTest>

#include "programmeFixture.h"
#include "weekView.h"

Q_DECLARE_METATYPE(QList<timePeriod>)

namespace
{
using programmeFixture::make;

using spans = QList<QPair<int, int>>;
} // namespace

// The alias is needed because the macro takes one argument, and the comma in QPair<int, int> would
// split it in two.
Q_DECLARE_METATYPE(spans)

class tst_weekView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void overlapsAndSeams_data();
    void overlapsAndSeams();
    void drawn();
};

void tst_weekView::overlapsAndSeams_data()
{
    QTest::addColumn<QList<timePeriod>>("programme");
    QTest::addColumn<int>("weekday");
    QTest::addColumn<spans>("overlaps");
    QTest::addColumn<QList<int>>("seams");

    QTest::newRow("apart") << QList<timePeriod>({ make(127, 6, 0, 60), make(127, 8, 0, 60) }) << 1 << spans()
                           << QList<int>();
    QTest::newRow("overlapping") << QList<timePeriod>({ make(127, 6, 0, 60), make(127, 6, 30, 120) }) << 3
                                 << spans({ { 390, 420 } }) << QList<int>();
    // The later period comes first, so the list need not be sorted: 6:00 plus 60 minutes ends at
    // 420, just where the other starts.
    QTest::newRow("touching") << QList<timePeriod>({ make(127, 7, 0, 60), make(127, 6, 0, 60) }) << 1 << spans()
                              << QList<int>({ 420 });
    QTest::newRow("one inside another, twice")
        << QList<timePeriod>({ make(127, 6, 0, 600), make(127, 7, 0, 30), make(127, 9, 0, 30) }) << 1
        << spans({ { 420, 450 }, { 540, 570 } }) << QList<int>();
    QTest::newRow("only on days both apply")
        << QList<timePeriod>({ make(1, 6, 0, 60), make(2, 6, 0, 60) }) << 1 << spans() << QList<int>();
    QTest::newRow("past midnight is cut at midnight")
        << QList<timePeriod>({ make(127, 23, 0, 180), make(127, 23, 30, 10) }) << 7 << spans({ { 1410, 1420 } })
        << QList<int>();
    // If counted, the empty period at 360 would touch the 6:00 start, and the one without days
    // would overlap 360 to 420.
    QTest::newRow("never-on periods do not count")
        << QList<timePeriod>({ make(127, 6, 0, 0), make(127, 6, 0, 60), make(0, 6, 0, 60) }) << 1 << spans()
        << QList<int>();
}

void tst_weekView::overlapsAndSeams()
{
    QFETCH(QList<timePeriod>, programme);
    QFETCH(int, weekday);
    QFETCH(spans, overlaps);
    QFETCH(QList<int>, seams);
    QCOMPARE(weekView::overlaps(programme, weekday), overlaps);
    QCOMPARE(weekView::seams(programme, weekday), seams);
}

// The overlap and the seam are drawn where they are, on their day only.
void tst_weekView::drawn()
{
    weekView view;
    view.resize(480, 140);
    // Weekday 1 runs 6:00 to 8:00 and 7:00 to 9:00, so 7:00 to 8:00 is shared; on weekday 2 the
    // periods meet at 7:00.
    view.setProgramme({ make(1, 6, 0, 120), make(1, 7, 0, 120), make(2, 6, 0, 60), make(2, 7, 0, 60) });
    const QImage image = view.grab().toImage();
    const auto colourAt = [&](int weekday, int minute) { return QColor(image.pixel(view.pointOf(weekday, minute))); };
    QCOMPARE(colourAt(1, 6 * 60 + 30), weekView::barColour);
    QCOMPARE(colourAt(1, 7 * 60 + 30), weekView::overlapColour);
    QCOMPARE(colourAt(1, 8 * 60 + 30), weekView::barColour);
    QCOMPARE(colourAt(2, 7 * 60), weekView::seamColour);
    QCOMPARE(colourAt(2, 7 * 60 + 30), weekView::barColour);
    QVERIFY(colourAt(3, 7 * 60) != weekView::barColour);
}

QTEST_MAIN(tst_weekView)
#include "tst_weekView.moc"
