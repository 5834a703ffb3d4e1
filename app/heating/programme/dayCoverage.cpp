/*
 * Counts the periods over each minute by marking starts and ends, then summing once over the day.
 * The marks come from spans(), which splits periods at midnight, so both views follow the same
 * rules.
 */
#include "dayCoverage.h"

dayCoverage::dayCoverage(const QList<timePeriod> &periods, int weekday)
{
    for (const span &s : spans(periods, weekday)) {
        // A span from 420 to 480 adds 1 at 420 and takes it off at 480, so minutes 420 to 479
        // count it. An end at 1440 falls in the array's extra slot.
        ++m_count[static_cast<size_t>(s.from)];
        --m_count[static_cast<size_t>(s.to)];
    }
    int running = 0;
    for (int &c : m_count) {
        running += c;
        c = running;
    }
}

int dayCoverage::count(int minute) const
{
    if (minute < 0 || minute >= timePeriod::minutesPerDay)
        return 0;
    return m_count[static_cast<size_t>(minute)];
}

int dayCoverage::next(int from, bool state) const
{
    int m = from + 1;
    while (m < timePeriod::minutesPerDay && on(m) != state)
        ++m;
    return m;
}

QVector<dayCoverage::span> dayCoverage::spans(const QList<timePeriod> &periods, int weekday)
{
    const int dayBefore = weekday == 1 ? 7 : weekday - 1;
    QVector<span> found;
    for (int i = 0; i < periods.size(); ++i) {
        const timePeriod &p = periods.at(i);
        // Impossible starts are never on (see timePeriod::readXML).
        if (p.startOfDay() >= timePeriod::minutesPerDay)
            continue;
        // A daily period from 23:00 for 120 minutes gives two spans: 0 to 60 carried, and 1380 to
        // 1440.
        if (p.appliesOn(dayBefore) && p.carriedMinutes() > 0)
            found.append({ i, 0, qMin(p.carriedMinutes(), timePeriod::minutesPerDay), true });
        if (p.appliesOn(weekday) && p.startOfDay() < p.endWithinDay())
            found.append({ i, p.startOfDay(), p.endWithinDay(), false });
    }
    return found;
}
