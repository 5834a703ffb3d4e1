/*
 * Reads one on-period from XML and tells whether a given moment falls inside it. readXML() fills
 * the fields; isOn() combines the weekday bit with a comparison of minutes of the same day.
 */
#include "timePeriod.h"

#include <QDateTime>
#include <QDomElement>

#include "xmlConfig.h"

bool timePeriod::readXML(const QDomElement &element)
{
    bool valid = true;
    // Each value is checked as written and stored truncated to its field.
    const auto take = [&valid](const QDomElement &e, int max) {
        const int value = xmlConfig::toInt(e);
        // Checked before the caller casts to the narrow field: an hour of 256 would turn into 0
        // and pass for midnight.
        if (value < 0 || value > max)
            valid = false;
        return value;
    };
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("title"))
            title = child.text();
        else if (key == QLatin1String("daymask"))
            day = static_cast<quint8>(take(child, 127));
        else if (key == QLatin1String("starthour"))
            startHour = static_cast<quint8>(take(child, 23));
        else if (key == QLatin1String("startminute"))
            startMinute = static_cast<quint8>(take(child, 59));
        else if (key == QLatin1String("duration"))
            duration = static_cast<quint16>(take(child, 65535));
    }
    // With duration 0 the start and end coincide, so the range test in isOn() cannot succeed.
    if (!valid)
        duration = 0;
    return valid;
}

QString timePeriod::description() const
{
    static const char *const names[] = { "Mo ", "Tu ", "We ", "Th ", "Fr ", "Sa ", "Su " };
    QString days;
    for (int bit = 0; bit < 7; ++bit) {
        if (day & (1u << bit))
            days += QLatin1String(names[bit]);
    }
    return title + QStringLiteral(" - On ") + days
        + QStringLiteral("From %1:%2 for %3 minutes").arg(startHour).arg(startMinute).arg(duration);
}

bool timePeriod::checkDateMask(const QDateTime &now) const
{
    const int weekday = now.date().dayOfWeek();
    // Qt numbers Monday 1 to Sunday 7 and gives 0 for an invalid date. Wednesday is 3, so it tests
    // bit 2, value 4.
    return weekday >= 1 && (day & (1u << (weekday - 1)));
}

bool timePeriod::isOn(const QDateTime &now) const
{
    if (!checkDateMask(now))
        return false;
    const int m = now.time().hour() * 60 + now.time().minute();
    // The end minute is already off: 06:30 for 60 minutes covers 390 to 449. From 23:00 for 120
    // minutes the end is 1500, which no minute of the day reaches, so the period stops at
    // midnight.
    return startOfDay() <= m && m < endOfDay();
}

QString timePeriod::offTime() const
{
    const int end = endOfDay();
    int hours = end / 60;
    const int minutes = end - 60 * hours;
    QString suffix = QStringLiteral("am");
    if (hours > 12) {
        suffix = QStringLiteral("pm");
        hours -= 12;
    }
    return QString::asprintf("%2i:%02i", hours, minutes) + suffix;
}
