/*
 * Holds a mode and, for a holiday, its end as a date and a minute of the day, and converts both to
 * and from text. The end has no zone until endIn() places it through localDay; the UTC in until()
 * and readUntil() only carries the wall time. fromName() reverses nameOf(), and readUntil()
 * reverses untilText().
 */
#include "channelMode.h"

#include <QStringList>

#include "localDay.h"

channelMode channelMode::holidayUntil(const QDateTime &end)
{
    channelMode mode(holiday);
    mode.m_date = end.date();
    // 18:30 is kept as 1110, which until() splits into 18 and 30 again.
    mode.m_minute = end.time().hour() * 60 + end.time().minute();
    return mode;
}

QDateTime channelMode::until() const
{
    if (m_kind != holiday)
        return QDateTime();
    // Read as UTC, which has every wall time: in a zone with changes a local
    // time may not exist, and the end is placed in its zone only when asked.
    return QDateTime(m_date, QTime(m_minute / 60, m_minute % 60), Qt::UTC);
}

qint64 channelMode::endIn(const QTimeZone &zone) const
{
    return localDay(m_date, zone).startOf(m_minute);
}

bool channelMode::holidayOver(qint64 wall, const QTimeZone &zone) const
{
    // The mode is tested first because the other modes have no date to place.
    return m_kind == holiday && wall >= endIn(zone);
}

QString channelMode::nameOf(kind k)
{
    switch (k) {
    case on:
        return QStringLiteral("on");
    case off:
        return QStringLiteral("off");
    case holiday:
        return QStringLiteral("holiday");
    // Leaves for the return below, which also names a value outside the enum "auto".
    case automatic:
        break;
    }
    return QStringLiteral("auto");
}

bool channelMode::fromName(const QString &name, kind *k)
{
    for (const kind each : { automatic, on, off, holiday }) {
        // The match is exact, so the title form "Auto" is not accepted.
        if (name == nameOf(each)) {
            *k = each;
            return true;
        }
    }
    return false;
}

QString channelMode::titleOf(kind k)
{
    QString title = nameOf(k);
    title[0] = title.at(0).toUpper();
    return title;
}

QString channelMode::untilText() const
{
    return m_kind == holiday ? until().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm")) : QString();
}

bool channelMode::readUntil(const QString &text, QDateTime *end)
{
    const QStringList parts = text.split(QLatin1Char('T'));
    if (parts.size() != 2)
        return false;
    const QDate date = QDate::fromString(parts.at(0), QStringLiteral("yyyy-MM-dd"));
    // "18:00" fits this form and "18:00:30" only the second; holidayUntil() later drops the
    // seconds.
    QTime time = QTime::fromString(parts.at(1), QStringLiteral("HH:mm"));
    if (!time.isValid())
        time = QTime::fromString(parts.at(1), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return false;
    *end = QDateTime(date, time, Qt::UTC);
    return true;
}
