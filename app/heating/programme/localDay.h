#ifndef LOCALDAY_H
#define LOCALDAY_H

#include <QDate>
#include <QTimeZone>
#include <QVector>

// One calendar day of local time in a zone, and the instants its wall-clock
// minutes fall on. On the day of a clock change local time is no plain count:
// a time in the skipped span never occurs, and one in the repeated span occurs
// twice. A programme's start needs one instant for each, so the rules are: a
// skipped time occurs at the change that skips it, a repeated one at its first
// occurrence.
class localDay
{
public:
    localDay(const QDate &date, const QTimeZone &zone);

    QDate date() const { return m_date; }

    // Milliseconds since the epoch at which this day's `minuteOfDay` (0 to 1439)
    // occurs by the rules above.
    qint64 startOf(int minuteOfDay) const;

    // Where an instant falls on the local clock: its date and its minute of the day.
    static QDate dateAt(qint64 ms, const QTimeZone &zone);
    static int minuteAt(qint64 ms, const QTimeZone &zone);

private:
    // From `from` (ms since the epoch) on, local time is UTC + `offsetMs`.
    struct segment {
        qint64 from;
        qint64 offsetMs;
    };

    QDate m_date;
    qint64 m_midnight; // the day's local midnight read as if it were UTC
    QVector<segment> m_segments;
};

#endif
