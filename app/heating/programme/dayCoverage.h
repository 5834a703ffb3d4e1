#ifndef DAYCOVERAGE_H
#define DAYCOVERAGE_H

#include <QList>
#include <QVector>

#include <array>

#include "timePeriod.h"

// How many periods of a programme cover each minute of one weekday, as the
// wall clock reads on a day without a clock change: the day's own periods up
// to midnight, and what the day before's periods run on past it. Built in one
// pass over the periods (a running sum of starts and ends), so a question
// about the whole day costs the same however long the periods are.
class dayCoverage
{
public:
    // One period's minutes on a day: [from, to), minutes 0 to 1440.
    struct span {
        int period; // its index in the programme
        int from;
        int to;
        bool carried; // run on from the day before
    };

    // `weekday` 1 for Monday to 7 for Sunday.
    dayCoverage(const QList<timePeriod> &periods, int weekday);

    // Minute 0 to 1439; anything else is outside the day and uncovered.
    int count(int minute) const;
    bool on(int minute) const { return count(minute) > 0; }

    // The first minute after `from` at which on() is `state`; 1440 when none is left today.
    int next(int from, bool state) const;

    // Each period's minutes on `weekday`, in programme order, the carried
    // parts of the day before's periods included.
    static QVector<span> spans(const QList<timePeriod> &periods, int weekday);

private:
    std::array<int, timePeriod::minutesPerDay + 1> m_count {};
};

#endif
