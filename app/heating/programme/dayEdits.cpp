/*
 * Edits a weekly programme one weekday at a time, although a period carries a mask of all the days
 * it applies to. Each edit works on a copy and returns it, so the programme passed in stays as it
 * was. Changing or removing a shared period on one day takes only that day's bit from it; remove()
 * and copyDay() drop a period left without a day. The other functions word things for the user,
 * such as what a copy would replace or which period is in the way.
 */
#include "dayEdits.h"

#include "dayCoverage.h"

namespace
{

const char *const shortNames[] = { "Mo", "Tu", "We", "Th", "Fr", "Sa", "Su" };

QString dayName(int weekday)
{
    return QLatin1String(shortNames[weekday - 1]);
}

} // namespace

namespace dayEdits
{

quint8 bitOf(int weekday)
{
    // Monday is bit 0 and Sunday bit 6, so weekday 3 gives 4.
    return quint8(1u << (weekday - 1));
}

QList<int> periodsOn(const QList<timePeriod> &programme, int weekday)
{
    QList<int> found;
    for (int i = 0; i < programme.size(); ++i) {
        if (programme.at(i).appliesOn(weekday))
            found.append(i);
    }
    return found;
}

QList<timePeriod> add(const QList<timePeriod> &programme, int weekday, timePeriod period)
{
    // Replaces whatever mask came with the period, so it applies to this one day.
    period.day = bitOf(weekday);
    QList<timePeriod> edited = programme;
    edited.append(period);
    return edited;
}

QList<timePeriod> change(const QList<timePeriod> &programme, int index, int weekday, timePeriod changed)
{
    QList<timePeriod> edited = programme;
    // This reference must not be used after the insert() below, which may move the elements.
    timePeriod &original = edited[index];
    changed.day = bitOf(weekday);
    if (original.day == changed.day) {
        original = changed;
        return edited;
    }
    // The other days keep the period as it was; this day's own comes right after it.
    original.day = quint8(original.day & ~bitOf(weekday));
    edited.insert(index + 1, changed);
    return edited;
}

QList<timePeriod> remove(const QList<timePeriod> &programme, int index, int weekday)
{
    QList<timePeriod> edited = programme;
    // A mask of 5, Monday and Wednesday, loses Monday and stays as 4; a mask of 1 becomes 0 and
    // the period goes.
    edited[index].day = quint8(edited.at(index).day & ~bitOf(weekday));
    if (edited.at(index).day == 0)
        edited.removeAt(index);
    return edited;
}

QList<timePeriod> copyDay(const QList<timePeriod> &programme, int from, quint8 targets)
{
    // Copying Monday to mask 7 leaves 6 as targets: a period on Tuesday alone (2) drops to 0 and
    // goes, and one on Monday (1) becomes 7.
    targets = quint8(targets & ~bitOf(from) & timePeriod::everyDay);
    QList<timePeriod> edited;
    for (timePeriod p : programme) {
        const bool source = p.appliesOn(from);
        p.day = quint8(p.day & ~targets);
        // The source day's periods take the targets into their own mask, so a
        // period shared before stays one period.
        if (source)
            p.day = quint8(p.day | targets);
        if (p.day != 0)
            edited.append(p);
    }
    return edited;
}

QStringList replacedBy(const QList<timePeriod> &programme, int from, quint8 targets, clockStyle style)
{
    QStringList lines;
    for (int weekday = 1; weekday <= 7; ++weekday) {
        // Leaves out the source day as copyDay() does, so the lines name just the days a copy
        // would replace.
        if (weekday == from || !(targets & bitOf(weekday)))
            continue;
        QStringList periods;
        for (int index : periodsOn(programme, weekday)) {
            const timePeriod &p = programme.at(index);
            periods.append(timesOf(p, style) + QLatin1Char(' ') + p.title);
        }
        lines.append(dayName(weekday) + QStringLiteral(": ")
            + (periods.isEmpty() ? QStringLiteral("nothing") : periods.join(QStringLiteral(", "))));
    }
    return lines;
}

QString overlapOf(const QList<timePeriod> &programme, int index, clockStyle style)
{
    // Every day is tried, carried parts included, so a period that runs on past Sunday midnight is
    // also held against Monday's. The first clash found is the one reported.
    for (int weekday = 1; weekday <= 7; ++weekday) {
        const QVector<dayCoverage::span> spans = dayCoverage::spans(programme, weekday);
        for (const dayCoverage::span &mine : spans) {
            if (mine.period != index)
                continue;
            for (const dayCoverage::span &other : spans) {
                // Spans exclude their end, so a period that ends at 480 does not clash with one
                // that starts at 480.
                if (other.period == index || other.to <= mine.from || other.from >= mine.to)
                    continue;
                const timePeriod &p = programme.at(other.period);
                return QStringLiteral("It overlaps \"%1\" (%2) on %3: change that one or choose other times.")
                    .arg(p.title, timesOf(p, style), dayName(weekday));
            }
        }
    }
    return QString();
}

QString timesOf(const timePeriod &period, clockStyle style)
{
    // An end past midnight wraps into the next day: 1500 is shown as minute 60.
    QString text = timePeriod::clockText(period.startOfDay(), false, style) + QStringLiteral(" - ")
        + timePeriod::clockText(period.endOfDay() % timePeriod::minutesPerDay, false, style);
    if (period.carriedMinutes() > 0)
        text += QStringLiteral(" (next day)");
    return text;
}

} // namespace dayEdits
