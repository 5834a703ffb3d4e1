#ifndef TIMEPERIOD_H
#define TIMEPERIOD_H

#include <QString>
#include <QtGlobal>

class QDateTime;
class QDomElement;

// One on-period of a weekly programme. Minutes are counted within one day and
// never wrap: a period that would run past midnight ends at midnight.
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

    timePeriod() = default;

    // Fills the fields from one period element. Returns false when a value cannot
    // be a time (hour above 23, minute above 59, a negative duration or one beyond
    // 16 bits); such a period gets duration 0, so it is never on instead of on at a
    // guessed time, and `impossible` (when given) says what was written. Only the
    // seven day bits of a day mask count, so 255 means every day.
    bool readXML(const QDomElement &element, QString *impossible = nullptr);

    // The period element that reads back as this period.
    QString writeXML() const;

    // Why a start and length written in a file cannot be a time; empty when they can.
    static QString fault(int hour, int minute, int duration);

    // "6:30am", "12:00pm", "12:00am" for minute 0 or 1440 of a day; with `pad` a
    // one-digit hour gets a leading blank.
    static QString clockText(int minuteOfDay, bool pad = false);

    QString description() const;
    bool isOn(const QDateTime &now) const;
    bool checkDateMask(const QDateTime &now) const;
    bool appliesOn(int weekday) const { return weekday >= 1 && weekday <= 7 && (day & (1u << (weekday - 1))); }
    QString offTime() const;

    // Minute of the day at which the period starts, and the one at which it ends
    // (start + duration; may lie beyond one day's 1440).
    int startOfDay() const { return startHour * 60 + startMinute; }
    int endOfDay() const { return startOfDay() + duration; }
    // Where it really ends: nothing of a period runs past midnight.
    int endWithinDay() const { return qMin(endOfDay(), minutesPerDay); }

    bool operator==(const timePeriod &other) const;
    bool operator!=(const timePeriod &other) const { return !(*this == other); }

    quint8 day = everyDay;
    quint8 startHour = 0;
    quint8 startMinute = 0;
    quint16 duration = 0;
    QString title = QStringLiteral("No title");
};

#endif
