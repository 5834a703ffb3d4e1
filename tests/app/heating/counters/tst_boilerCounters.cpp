/*
 * Checks boilerCounters by feeding it boiler states with made-up timestamps and comparing the day
 * records, totals and saved image with figures worked out by hand. Time enters only through
 * update(), so a whole day runs without waiting. Most tests go through simulate(), which steps one
 * second at a time; those about gaps and the last hour call update() directly because they need
 * larger steps.
 */
#include <QDateTime>
#include <QTest>

#include "boilerCounters.h"

namespace
{

// Local wall-clock time on `date`, as the counters split days by it.
qint64 at(const QDate &date, int hour, int minute = 0)
{
    return QDateTime(date, QTime(hour, minute)).toMSecsSinceEpoch();
}

const qint64 minuteMs = 60 * 1000;

struct run {
    // Counted from the `begin` given to simulate(), so it is the minute of the day only when that
    // is midnight: { 0, 60 } begun at 23:30 runs until 00:30.
    int fromMinute; // of the day
    int minutes;
    bool heating;
    bool hotWater;
};

// Feeds `counters` a second at a time from `begin` for `seconds`, the burner on
// during `runs` and the pump from each run's start to two minutes after it.
void simulate(boilerCounters &counters, qint64 begin, int seconds, const QVector<run> &runs)
{
    // Both ends are included: `seconds` intervals need one more update than that. A full day
    // passes 24 * 3600 - 1 to make its last update at 23:59:59.
    for (int s = 0; s <= seconds; ++s) {
        const qint64 ms = begin + qint64(s) * 1000;
        const int minute = s / 60;
        boilerCounters::state now;
        for (const run &r : runs) {
            if (minute >= r.fromMinute && minute < r.fromMinute + r.minutes) {
                now.boiler = true;
                // Joined by "or", so runs that overlap add their uses together instead of the last
                // one winning.
                now.heating = now.heating || r.heating;
                now.hotWater = now.hotWater || r.hotWater;
            }
            // The pump outlasts the burner: a run of 45 minutes from minute 360 keeps it on
            // through minute 406, which is 47 minutes.
            if (minute >= r.fromMinute && minute < r.fromMinute + r.minutes + 2)
                now.pump = true;
        }
        counters.update(ms, now);
    }
}

} // namespace

class tst_boilerCounters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aDayOfKnownRuns();
    void aRunOverMidnightCountsOnBothDays();
    void aGapCountsNothing();
    void startsInTheLastHour();
    void aYearLaterTheSlotStartsAfresh();
    void imageRoundTrip();
    void damagedImages_data();
    void damagedImages();
};

void tst_boilerCounters::aDayOfKnownRuns()
{
    const QDate monday(2027, 1, 4);
    boilerCounters counters(24.0);
    // 06:00 45 min heating, 07:00 20 min hot water, 17:00 90 min heating with
    // the hot water in its first half hour.
    simulate(counters, at(monday, 0), 24 * 3600 - 1,
        { { 6 * 60, 45, true, false }, { 7 * 60, 20, false, true }, { 17 * 60, 30, true, true },
            { 17 * 60 + 30, 60, true, false } });
    const boilerDay day = counters.day(monday);
    // 45 + 20 + 30 + 60 minutes.
    QCOMPARE(day.boilerMs, 155 * minuteMs);
    // The two halves of the evening run are one start.
    QCOMPARE(day.starts, 3);
    // The run for hot water alone is left out: 45 + 30 + 60.
    QCOMPARE(day.heatingMs, 135 * minuteMs);
    // 20 minutes in the morning and 30 in the evening. That half hour counts in full for heating
    // as well, so the two uses add up to more than the burner time.
    QCOMPARE(day.hotWaterMs, 50 * minuteMs);
    // Two minutes of overrun for each of three starts; the overrun of the first evening half lies
    // inside the second half and adds nothing.
    QCOMPARE(day.pumpMs, (155 + 3 * 2) * minuteMs);
    // An input of 24 kW for 155 / 60 hours.
    QCOMPARE(day.energyKWh, 62.0);
    QCOMPARE(counters.energyTotal(), 62.0);
    QCOMPARE(counters.hoursTotal(), 155.0 / 60.0);
    QCOMPARE(counters.startsTotal(), qint64(3));

    // The same day without an input power has hours but no energy.
    boilerCounters noPower;
    simulate(noPower, at(monday, 6), 3600, { { 0, 45, true, false } });
    QVERIFY(!noPower.hasEnergy());
    QCOMPARE(noPower.day(monday).boilerMs, 45 * minuteMs);
    QCOMPARE(noPower.day(monday).energyKWh, 0.0);
}

// The run lasts from 23:30 to 00:30, so its time is split at midnight while its start belongs to
// the first day alone.
void tst_boilerCounters::aRunOverMidnightCountsOnBothDays()
{
    const QDate sunday(2027, 1, 3);
    boilerCounters counters(10.0);
    simulate(counters, at(sunday, 23, 30), 3600, { { 0, 60, true, false } });
    QCOMPARE(counters.day(sunday).boilerMs, 30 * minuteMs);
    QCOMPARE(counters.day(sunday).starts, 1);
    QCOMPARE(counters.day(sunday.addDays(1)).boilerMs, 30 * minuteMs);
    QCOMPARE(counters.day(sunday.addDays(1)).starts, 0);
    // Half an hour at 10 kW.
    QCOMPARE(counters.day(sunday.addDays(1)).energyKWh, 5.0);
    const QVector<boilerDay> week = counters.days(sunday.addDays(1), 7);
    QCOMPARE(week.size(), 7);
    // The week ends with the date asked for, oldest day first: 4 January is index 6, 3 January
    // index 5 and 29 December index 0.
    QCOMPARE(week.first().date, sunday.addDays(-5));
    QCOMPARE(week.first().boilerMs, qint64(0));
    QCOMPARE(week.at(5).boilerMs, 30 * minuteMs);
}

// The controller off for hours, or the clock jumping either way: what the
// boiler did meanwhile is not known, so it is not counted.
void tst_boilerCounters::aGapCountsNothing()
{
    const QDate day(2027, 1, 4);
    boilerCounters counters;
    boilerCounters::state on;
    on.boiler = true;
    counters.update(at(day, 1), on);
    counters.update(at(day, 1, 1), on);
    counters.update(at(day, 5), on);
    counters.update(at(day, 5, 1), on);
    counters.update(at(day, 4), on);
    counters.update(at(day, 4, 1), on);
    // Only the three steps of one minute count. The jumps from 01:01 to 05:00 and from 05:01 back
    // to 04:00 add nothing.
    QCOMPARE(counters.day(day).boilerMs, 3 * minuteMs);
    // The boiler was on before and after each jump, so a gap does not make a new start.
    QCOMPARE(counters.day(day).starts, 1);
}

void tst_boilerCounters::startsInTheLastHour()
{
    const QDate day(2027, 1, 4);
    boilerCounters counters;
    boilerCounters::state on;
    on.boiler = true;
    const boilerCounters::state off;
    for (int i = 0; i < 5; ++i) {
        counters.update(at(day, 10, i * 10), on);
        counters.update(at(day, 10, i * 10 + 1), off);
    }
    QCOMPARE(counters.startsInLastHour(), 5);
    counters.update(at(day, 11, 5), off);
    // The window moves with the time of the latest update: at 11:05 the start at 10:00 has left
    // it, and those from 10:10 to 10:40 remain.
    QCOMPARE(counters.startsInLastHour(), 4);
    counters.update(at(day, 12, 0), off);
    QCOMPARE(counters.startsInLastHour(), 0);
}

void tst_boilerCounters::aYearLaterTheSlotStartsAfresh()
{
    const QDate day(2027, 1, 4);
    // Exactly keptDays later, the date falls on the slot that `day` used.
    const QDate later = day.addDays(boilerCounters::keptDays);
    boilerCounters counters;
    simulate(counters, at(day, 8), 600, { { 0, 10, true, false } });
    simulate(counters, at(later, 8), 300, { { 0, 5, true, false } });
    QCOMPARE(counters.day(later).boilerMs, 5 * minuteMs);
    // The old day reads as empty instead of showing the newer day's figures.
    QCOMPARE(counters.day(day).boilerMs, qint64(0));
    // Totals do not depend on the kept days: 10 + 5 minutes are a quarter of an hour.
    QCOMPARE(counters.hoursTotal(), 0.25);
}

void tst_boilerCounters::imageRoundTrip()
{
    const QDate day(2027, 1, 4);
    boilerCounters counters(20.0);
    // The run from 23:10 to 00:30 crosses midnight, so both days compared below hold figures other
    // than zero.
    simulate(counters, at(day, 23), 2 * 3600, { { 10, 80, true, true } });
    const QByteArray image = counters.serialise();
    QCOMPARE(image.size(), boilerCounters::imageBytes);
    QCOMPARE(boilerCounters().serialise().size(), boilerCounters::imageBytes);

    boilerCounters back(20.0);
    QString error;
    QVERIFY2(back.deserialise(image, &error), qPrintable(error));
    for (const QDate &d : { day, day.addDays(1) }) {
        QCOMPARE(back.day(d).date, d);
        QCOMPARE(back.day(d).boilerMs, counters.day(d).boilerMs);
        QCOMPARE(back.day(d).starts, counters.day(d).starts);
        QCOMPARE(back.day(d).pumpMs, counters.day(d).pumpMs);
        QCOMPARE(back.day(d).heatingMs, counters.day(d).heatingMs);
        QCOMPARE(back.day(d).hotWaterMs, counters.day(d).hotWaterMs);
        QCOMPARE(back.day(d).energyKWh, counters.day(d).energyKWh);
    }
    QCOMPARE(back.hoursTotal(), counters.hoursTotal());
    QCOMPARE(back.energyTotal(), counters.energyTotal());
    QCOMPARE(back.startsTotal(), counters.startsTotal());
}

void tst_boilerCounters::damagedImages_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("reason");
    boilerCounters counters(10.0);
    simulate(counters, at(QDate(2027, 1, 4), 8), 600, { { 0, 10, true, false } });
    const QByteArray good = counters.serialise();
    QByteArray flipped = good;
    // A single bit in the middle leaves the length and the leading bytes intact, so only the
    // checksum can tell.
    flipped[good.size() / 2] = char(flipped.at(good.size() / 2) ^ 0x10);
    QByteArray otherVersion = good;
    // The checksum is not renewed here or for `notOurs`, yet the rows expect the more telling
    // reason: the file mark and the version must be checked before the checksum.
    otherVersion[7] = 7;
    QByteArray notOurs = good;
    notOurs[0] = 'X';
    QTest::newRow("empty") << QByteArray() << QStringLiteral("0 bytes where %1 were expected").arg(good.size());
    QTest::newRow("cut short") << good.left(100) << QStringLiteral("100 bytes where %1 were expected").arg(good.size());
    QTest::newRow("other file") << notOurs << "not a counter file";
    QTest::newRow("other version") << otherVersion << "version 7 is not known";
    QTest::newRow("one bit flipped") << flipped << "checksum does not match";
}

void tst_boilerCounters::damagedImages()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, reason);
    const QDate day(2027, 1, 4);
    boilerCounters counters;
    simulate(counters, at(day, 8), 120, { { 0, 2, false, false } });
    QString error;
    // A refused image must leave the counters as they were, which the two minutes counted
    // beforehand show.
    QVERIFY(!counters.deserialise(image, &error));
    QCOMPARE(error, reason);
    QCOMPARE(counters.day(day).boilerMs, 2 * minuteMs);
}

QTEST_APPLESS_MAIN(tst_boilerCounters)
#include "tst_boilerCounters.moc"
