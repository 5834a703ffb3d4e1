#include "dayCoverage.h"

dayCoverage::dayCoverage(const QList<timePeriod> &periods, int weekday)
{
    for (const timePeriod &p : periods) {
        if (!p.appliesOn(weekday) || p.startOfDay() >= p.endWithinDay())
            continue;
        ++m_count[static_cast<size_t>(p.startOfDay())];
        --m_count[static_cast<size_t>(p.endWithinDay())];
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
