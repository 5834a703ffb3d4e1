/*
 * Checks edits made to a single weekday of a programme whose periods may be shared by several days
 * through a day mask, and the message given when two periods overlap. The edits run while the data
 * table is built, and each result is turned into description lines, so the test itself compares
 * two string lists. The overlap rows pass a programme and the index of the period in question, and
 * expect an empty string when there is no clash.
 */
#include <QTest>

#include "dayEdits.h"

namespace
{

// Builds a period from plain ints, narrowing them to the field types. Nothing is checked here, so
// a row must pass values that fit.
timePeriod at(quint8 mask, int hour, int minute, int duration, const QString &title)
{
    timePeriod p;
    p.day = mask;
    p.startHour = quint8(hour);
    p.startMinute = quint8(minute);
    p.duration = quint16(duration);
    p.title = title;
    return p;
}

// Text lines keep the programme's order, so a comparison fails on a wrong position as well as on a
// wrong day or time.
QStringList described(const QList<timePeriod> &programme)
{
    QStringList all;
    for (const timePeriod &p : programme)
        all.append(p.description());
    return all;
}

} // namespace

Q_DECLARE_METATYPE(QList<timePeriod>)

class tst_dayEdits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void edits_data();
    void edits();
    void overlaps_data();
    void overlaps();
};

void tst_dayEdits::edits_data()
{
    QTest::addColumn<QStringList>("result");
    QTest::addColumn<QStringList>("expected");
    const QList<timePeriod> week { at(127, 6, 30, 90, "Morning"), at(31, 17, 0, 240, "Evening") };
    // The mask is 0 on purpose: the day comes from the weekday argument of the edit, not from the
    // period handed in.
    const timePeriod later = at(0, 7, 0, 60, "Morning");

    // Weekday 3 is Wednesday. It leaves the shared mask, 127 - 4 = 123, and the changed period
    // goes in directly behind the one it was split from.
    QTest::newRow("change a shared period for one day")
        << described(dayEdits::change(week, 0, 3, later))
        << QStringList { "Morning - On Mo Tu Th Fr Sa Su From 6:30 for 90 minutes",
               "Morning - On We From 7:0 for 60 minutes", "Evening - On Mo Tu We Th Fr From 17:0 for 240 minutes" };
    // With one day in the mask there is nothing to split, so the change replaces the period and
    // leaves no entry without days.
    const QList<timePeriod> own { at(1, 6, 0, 60, "Mine") };
    QTest::newRow("change a period of that day alone")
        << described(dayEdits::change(own, 0, 1, later)) << QStringList { "Morning - On Mo From 7:0 for 60 minutes" };
    // Weekday 5 has bit 16, so Evening goes from mask 31 to 15 and keeps its other four days.
    QTest::newRow("remove one day of a shared period")
        << described(dayEdits::remove(week, 1, 5))
        << QStringList { "Morning - On Mo Tu We Th Fr Sa Su From 6:30 for 90 minutes",
               "Evening - On Mo Tu We Th From 17:0 for 240 minutes" };
    QTest::newRow("remove the last day of a period") << described(dayEdits::remove(own, 0, 1)) << QStringList();
    // The new period comes with mask 127 but ends up on Sunday alone, since the weekday argument
    // replaces its mask.
    QTest::newRow("add for one day") << described(dayEdits::add(own, 7, at(127, 9, 0, 30, "Late")))
                                     << QStringList { "Mine - On Mo From 6:0 for 60 minutes",
                                            "Late - On Su From 9:0 for 30 minutes" };
    // Saturday and Sunday take Monday's periods; Sunday's own goes, the copy stays shared.
    const QList<timePeriod> mixed { at(31, 6, 30, 90, "Morning"), at(64, 9, 0, 60, "Sunday"),
        at(1, 12, 0, 30, "Noon") };
    // The source is a weekday number, the targets are a mask. Morning becomes 31 + 96 = 127, Noon
    // 1 + 96 = 97, and Sunday's own period loses its one day and is dropped.
    QTest::newRow("copy a day") << described(dayEdits::copyDay(mixed, 1, 32 | 64))
                                << QStringList { "Morning - On Mo Tu We Th Fr Sa Su From 6:30 for 90 minutes",
                                       "Noon - On Mo Sa Su From 12:0 for 30 minutes" };
    QTest::newRow("copy a day onto itself changes nothing")
        << described(dayEdits::copyDay(mixed, 1, 1)) << described(mixed);
}

void tst_dayEdits::edits()
{
    QFETCH(QStringList, result);
    QFETCH(QStringList, expected);
    QCOMPARE(result, expected);
}

void tst_dayEdits::overlaps_data()
{
    QTest::addColumn<QList<timePeriod>>("programme");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("reason");
    const timePeriod morning = at(127, 6, 30, 90, "Morning");
    // Morning ends at 6:30 + 90 minutes = 8:00, the minute at which the other starts; touching is
    // not overlapping.
    QTest::newRow("apart") << QList<timePeriod> { morning, at(1, 8, 0, 60, "After") } << 1 << "";
    QTest::newRow("inside another") << QList<timePeriod> { morning, at(4, 7, 0, 30, "Inside") } << 1
                                    << "It overlaps \"Morning\" (6:30am - 8:00am) on We: change that one or choose "
                                       "other times.";
    // Sunday 23:00 for 8 hours runs into Monday's morning.
    QTest::newRow("past midnight into the next day")
        << QList<timePeriod> { morning, at(64, 23, 0, 480, "Night") } << 1
        << "It overlaps \"Morning\" (6:30am - 8:00am) on Mo: change that one or choose other times.";
    QTest::newRow("on another day only") << QList<timePeriod> { at(1, 6, 0, 60, "A"), at(2, 6, 0, 60, "B") } << 1 << "";
}

void tst_dayEdits::overlaps()
{
    QFETCH(QList<timePeriod>, programme);
    QFETCH(int, index);
    QFETCH(QString, reason);
    QCOMPARE(dayEdits::overlapOf(programme, index), reason);
}

// No application object is created; these tests wait for no events.
QTEST_APPLESS_MAIN(tst_dayEdits)
#include "tst_dayEdits.moc"
