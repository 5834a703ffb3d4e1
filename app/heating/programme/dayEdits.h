#ifndef DAYEDITS_H
#define DAYEDITS_H

#include <QList>
#include <QString>
#include <QStringList>

#include "timePeriod.h"

// Editing a weekly programme one day at a time. A period names several days
// in its mask and stays one period until it is changed for one of them: then
// that day gets a period of its own and the others keep theirs, so the file
// keeps its form. Weekdays are 1 (Monday) to 7 (Sunday).
namespace dayEdits
{

quint8 bitOf(int weekday);

// The programme's periods that start on `weekday`, as indexes in programme order.
QList<int> periodsOn(const QList<timePeriod> &programme, int weekday);

// `period` as this day's own, after the others that start that day.
QList<timePeriod> add(const QList<timePeriod> &programme, int weekday, timePeriod period);
// The period at `index` changed on `weekday` only.
QList<timePeriod> change(const QList<timePeriod> &programme, int index, int weekday, timePeriod changed);
// The period at `index` no longer on `weekday`; gone when no day is left.
QList<timePeriod> remove(const QList<timePeriod> &programme, int index, int weekday);
// Every day of `targets` (a day mask) runs `from`'s periods instead of its own.
QList<timePeriod> copyDay(const QList<timePeriod> &programme, int from, quint8 targets);
// What copyDay() would replace, one line per target day ("Tu: 6:30am - 8:00am Morning").
QStringList replacedBy(
    const QList<timePeriod> &programme, int from, quint8 targets, clockStyle style = clockStyle::twelveHour);

// Why the period at `index` cannot stay as it is: it overlaps another period
// on a day it runs on (its run past midnight included). Empty when it does not.
QString overlapOf(const QList<timePeriod> &programme, int index, clockStyle style = clockStyle::twelveHour);

// "6:30am - 8:00am", "11:00pm - 1:00am (next day)"; "06:30 - 08:00" in 24-hour style.
QString timesOf(const timePeriod &period, clockStyle style = clockStyle::twelveHour);

} // namespace dayEdits

#endif
