#ifndef TIMEPERIOD_H
#define TIMEPERIOD_H

#include <QString>
#include <QtGlobal>

class QDateTime;
class QDomElement;
class QXmlStreamWriter;
class localDay;

// One on-period of a weekly programme: a start in local wall-clock time on the
// days of its mask, and a length in real minutes from the moment the start
// occurs (see localDay for a start that a clock change skips or repeats). A
// period may run on past midnight, up to a whole day; it belongs to the day it
// starts on.
// How the screen writes a time of day: "6:30pm" or "18:30".
enum class clockStyle { twelveHour, twentyFourHour };

class timePeriod
{
public:
    enum dayMaskType : quint8 {
        Monday = 1,
        Tuesday = 2,
        Wednesday = 4,
        Thursday = 8,
        Friday = 16,
        Saturday = 32,
        Sunday = 64
    };
    static constexpr quint8 everyDay = 127;
    static constexpr int minutesPerDay = 24 * 60;
    // The longest period: a whole day, however far past midnight it runs.
    static constexpr int maxDuration = minutesPerDay;

    timePeriod() = default;

    // Fills the fields from one period element. Returns false when a value cannot
    // be a time (hour above 23, minute above 59, a negative duration or one longer
    // than a day); such a period gets duration 0, so it is never on instead of on
    // at a guessed time, and `impossible` (when given) says what was written. Only
    // the seven day bits of a day mask count, so 255 means every day.
    bool readXML(const QDomElement &element, QString *impossible = nullptr);

    // Writes the period element that reads back as this period; characters XML
    // cannot carry are left out of the title.
    void writeXML(QXmlStreamWriter &writer) const;

    // Why a start and length written in a file cannot be a time; empty when they can.
    static QString fault(int hour, int minute, int duration);

    // "6:30am", "12:00pm", "12:00am" for minute 0 or 1440 of a day; with `pad` a
    // one-digit hour gets a leading blank. In 24-hour style "06:30", "12:00",
    // "00:00", always two digits, so `pad` changes nothing.
    static QString clockText(int minuteOfDay, bool pad = false, clockStyle style = clockStyle::twelveHour);

    QString description() const;
    // Whether the period, started on `now`'s day or one before, covers `now` in
    // `now`'s time zone.
    bool isOn(const QDateTime &now) const;
    bool checkDateMask(const QDateTime &now) const;
    bool appliesOn(int weekday) const { return weekday >= 1 && weekday <= 7 && (day & (1u << (weekday - 1))); }
    // The wall-clock end as the programme reads, padded: " 1:00am" for 23:00 and
    // 120 minutes.
    QString offTime() const;

    // When the period runs if it starts on `day`: from *from to *to, in ms since
    // the epoch. False when it does not start that day or is never on.
    bool occurrence(const localDay &day, qint64 *from, qint64 *to) const;

    // Minute of the day at which the period starts, and the one at which it ends
    // (start + duration; beyond one day's 1440 for a period that runs past
    // midnight), as the wall clock reads on a day without a clock change.
    int startOfDay() const { return startHour * 60 + startMinute; }
    int endOfDay() const { return startOfDay() + duration; }
    // The part on its start day, and the minutes it runs on into the next day.
    int endWithinDay() const { return qMin(endOfDay(), minutesPerDay); }
    int carriedMinutes() const { return qMax(endOfDay() - minutesPerDay, 0); }

    bool operator==(const timePeriod &other) const;
    bool operator!=(const timePeriod &other) const { return !(*this == other); }

    quint8 day = everyDay;
    quint8 startHour = 0;
    quint8 startMinute = 0;
    quint16 duration = 0;
    QString title = QStringLiteral("No title");
};

#endif
