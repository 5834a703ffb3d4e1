#ifndef PROGRAMMEFIXTURE_H
#define PROGRAMMEFIXTURE_H

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include "timePeriod.h"

// The weekly programmes of the tests: local times in a known week, periods and
// the elements a programme file holds them in.
namespace programmeFixture
{

// `dayOffset` days after Monday 14 December 2026, at a local time.
inline QDateTime at(int dayOffset, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 12, 14).addDays(dayOffset), QTime(hour, minute, second));
}

inline timePeriod make(int mask, int hour, int minute, int duration)
{
    timePeriod p;
    p.day = static_cast<quint8>(mask);
    p.startHour = static_cast<quint8>(hour);
    p.startMinute = static_cast<quint8>(minute);
    p.duration = static_cast<quint16>(duration);
    return p;
}

// A period element as a programme file holds it.
inline QString period(int mask, int hour, int minute, int duration, const QString &title = QStringLiteral("P"))
{
    return QStringLiteral("<period><title>%1</title><daymask>%2</daymask><starthour>%3</starthour>"
                          "<startminute>%4</startminute><duration>%5</duration></period>")
        .arg(title)
        .arg(mask)
        .arg(hour)
        .arg(minute)
        .arg(duration);
}

} // namespace programmeFixture

#endif
