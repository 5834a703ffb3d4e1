#ifndef DAYCOVERAGE_H
#define DAYCOVERAGE_H

#include <QList>

#include <array>

#include "timePeriod.h"

// How many periods of a programme cover each minute of one weekday. Built in
// one pass over the periods (a running sum of starts and ends), so a question
// about the whole day costs the same however long the periods are.
class dayCoverage
{
public:
    // `weekday` 1 for Monday to 7 for Sunday.
    dayCoverage(const QList<timePeriod> &periods, int weekday);

    // Minute 0 to 1439; anything else is outside the day and uncovered.
    int count(int minute) const;
    bool on(int minute) const { return count(minute) > 0; }

    // The first minute after `from` at which on() is `state`; 1440 when none is left today.
    int next(int from, bool state) const;

private:
    std::array<int, timePeriod::minutesPerDay + 1> m_count {};
};

#endif
