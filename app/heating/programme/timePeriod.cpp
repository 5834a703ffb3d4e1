/*
 * Reads, writes and evaluates a single period of a weekly programme. Values from XML are checked
 * as full integers, and a period that fails is kept with a duration of zero, which occurrence()
 * treats as never running. To tell whether it is on, the period asks localDay for the real instant
 * of its start on today and the two days before, so clock changes are dealt with there. The texts
 * are built from the nominal wall-clock minutes instead.
 */
#include "timePeriod.h"

#include <QDateTime>
#include <QDomElement>
#include <QXmlStreamWriter>

#include "configReport.h"
#include "localDay.h"
#include "xmlConfig.h"

bool timePeriod::readXML(const QDomElement &element, QString *impossible)
{
    // The values as written, checked once all are read and stored truncated to their fields.
    int hour = startHour;
    // Each local starts from the field's present value, so an element that is left out keeps what
    // the period already held.
    int minute = startMinute;
    int length = duration;
    configReport::declareKeys(element,
        { QStringLiteral("title"), QStringLiteral("daymask"), QStringLiteral("starthour"),
            QStringLiteral("startminute"), QStringLiteral("duration") });
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("title"))
            title = child.text();
        else if (key == QLatin1String("daymask"))
            day = static_cast<quint8>(xmlConfig::toInt(child) & everyDay);
        else if (key == QLatin1String("starthour"))
            hour = xmlConfig::toInt(child);
        else if (key == QLatin1String("startminute"))
            minute = xmlConfig::toInt(child);
        else if (key == QLatin1String("duration"))
            length = xmlConfig::toInt(child);
    }
    // These casts wrap, which is why the check below gets the full integers: an hour of 256 is
    // stored as 0 and would pass for midnight.
    startHour = static_cast<quint8>(hour);
    startMinute = static_cast<quint8>(minute);
    duration = static_cast<quint16>(length);
    if (fault(hour, minute, length).isEmpty())
        return true;
    if (impossible)
        *impossible = QStringLiteral("From %1:%2 for %3 minutes").arg(hour).arg(minute).arg(length);
    // The start fields keep their truncated values; the zero duration alone stops the period from
    // ever occurring.
    duration = 0;
    return false;
}

namespace
{

// What XML 1.0 can carry: a title with anything else would make the whole file unreadable.
QString xmlCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A character above U+FFFF takes two QChars. A proper pair is copied whole and the index
        // moved past its second half; a lone half falls through to the range test, which drops it.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        const ushort u = c.unicode();
        if (u == 0x9 || u == 0xa || u == 0xd || (u >= 0x20 && u < 0xd800) || (u >= 0xe000 && u <= 0xfffd))
            out += c;
    }
    return out;
}

} // namespace

void timePeriod::writeXML(QXmlStreamWriter &writer) const
{
    writer.writeStartElement(QStringLiteral("period"));
    const QString text = xmlCharacters(title);
    if (!text.isEmpty() && text.trimmed().isEmpty()) {
        // The reader drops text that is only blanks; in a CDATA section it stays.
        writer.writeStartElement(QStringLiteral("title"));
        writer.writeCDATA(text);
        writer.writeEndElement();
    } else {
        writer.writeTextElement(QStringLiteral("title"), text);
    }
    writer.writeTextElement(QStringLiteral("daymask"), QString::number(day));
    writer.writeTextElement(QStringLiteral("starthour"), QString::number(startHour));
    writer.writeTextElement(QStringLiteral("startminute"), QString::number(startMinute));
    writer.writeTextElement(QStringLiteral("duration"), QString::number(duration));
    writer.writeEndElement();
}

QString timePeriod::fault(int hour, int minute, int duration)
{
    if (hour < 0 || hour > 23)
        return QStringLiteral("start hour %1 is not an hour").arg(hour);
    if (minute < 0 || minute > 59)
        return QStringLiteral("start minute %1 is not a minute").arg(minute);
    if (duration < 0)
        return QStringLiteral("duration %1 is not a length in minutes").arg(duration);
    if (duration > maxDuration)
        return QStringLiteral("duration %1 is longer than a day").arg(duration);
    return QString();
}

QString timePeriod::clockText(int minuteOfDay, bool pad, clockStyle style)
{
    // The modulo brings minutes past midnight back to the clock: 1500 / 60 is 25, and 25 % 24
    // gives hour 1.
    const int hour = (minuteOfDay / 60) % 24;
    if (style == clockStyle::twentyFourHour)
        return QString::asprintf("%02i:%02i", hour, minuteOfDay % 60);
    // Hours 0 and 12 both leave nothing over and are shown as 12; hour 13 is shown as 1.
    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    return QString::asprintf(pad ? "%2i:%02i" : "%i:%02i", shown, minuteOfDay % 60)
        + (hour < 12 ? QLatin1String("am") : QLatin1String("pm"));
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
    return appliesOn(now.date().dayOfWeek());
}

// Compares instants, with the start included and the end excluded, so at the moment one period
// ends and another begins only the second is on.
bool timePeriod::isOn(const QDateTime &now) const
{
    const qint64 at = now.toMSecsSinceEpoch();
    const QTimeZone zone = now.timeZone();
    // A day's length at most, so it began today, yesterday or, past a short
    // day, the day before.
    for (int back = 0; back <= 2; ++back) {
        qint64 from = 0;
        qint64 to = 0;
        if (occurrence(localDay(now.date().addDays(-back), zone), &from, &to) && from <= at && at < to)
            return true;
    }
    return false;
}

bool timePeriod::occurrence(const localDay &day, qint64 *from, qint64 *to) const
{
    // The start test guards localDay, which takes minutes 0 to 1439 only: a startHour of 24 gives
    // 1440 and is turned away. On false neither output is written.
    if (duration == 0 || startOfDay() >= minutesPerDay || !appliesOn(day.date().dayOfWeek()))
        return false;
    *from = day.startOf(startOfDay());
    *to = *from + duration * 60000LL;
    return true;
}

QString timePeriod::offTime() const
{
    // For 23:00 and 120 minutes: 1380 + 120 = 1500, and 1500 % 1440 leaves minute 60.
    return clockText(endOfDay() % minutesPerDay, true);
}

// The timer compares whole programmes with this to see whether a changed file holds anything new,
// so a field added to the period has to be compared here too.
bool timePeriod::operator==(const timePeriod &other) const
{
    return day == other.day && startHour == other.startHour && startMinute == other.startMinute
        && duration == other.duration && title == other.title;
}
