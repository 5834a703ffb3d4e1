#ifndef PUMPEXERCISE_H
#define PUMPEXERCISE_H

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <functional>

#include "protectionFlag.h"

// Runs the pump, and moves the valve, once a week while nothing else does, so
// that neither seizes over a summer without demand.
class pumpExercise
{
public:
    static const qint64 runMs = 60000;

    // `day` 0-6 with Sunday 0.
    pumpExercise(int day, QTime at, debugComponent *debug, std::function<qint64()> clock);

    // `idle`: no demand, boiler off, no overrun. Any demand ends a run at once.
    // From the set time on, the first idle cycle of the day starts it.
    bool update(bool idle, const QDateTime &now);

private:
    int m_day;
    QTime m_at;
    std::function<qint64()> m_clock;
    QDate m_lastRun;
    qint64 m_endsAt;
    protectionFlag m_flag;
};

#endif
