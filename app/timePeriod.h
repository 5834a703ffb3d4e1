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

    timePeriod() = default;

    // Fills the fields from one period element. Returns false when a value is
    // outside what a programme can mean (hour above 23, minute above 59, a day
    // mask outside 0..127, a negative duration or one beyond 16 bits); such a
    // period gets duration 0, so it is never on instead of on at a guessed time.
    bool readXML(const QDomElement &element);

    QString description() const;
    bool isOn(const QDateTime &now) const;
    bool checkDateMask(const QDateTime &now) const;
    QString offTime() const;

    // Minute of the day at which the period starts, and the one at which it ends
    // (start + duration; may lie beyond one day's 1440).
    int startOfDay() const { return startHour * 60 + startMinute; }
    int endOfDay() const { return startOfDay() + duration; }

    quint8 day = 127;
    quint8 startHour = 0;
    quint8 startMinute = 0;
    quint16 duration = 0;
    QString title = QStringLiteral("No title");
};

#endif
