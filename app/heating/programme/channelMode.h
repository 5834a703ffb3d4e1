#ifndef CHANNELMODE_H
#define CHANNELMODE_H

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

// What a channel (heating or hot water) does with its programme: Auto runs the
// programme, with Boost and Advance; On runs continuously; Off stays off; and
// Holiday stays off until a local date and time the householder picked, then
// returns to Auto. The frost protection is no channel's: it acts in every mode.
//
// The holiday's end is a wall-clock time, as the householder reads it, not an
// instant: it is placed in the zone in force when it is asked, by the rules the
// programme's own times follow at a clock change (a time the change skips
// comes at the change, a repeated one at its first occurrence).
class channelMode
{
public:
    enum kind { automatic, on, off, holiday };

    // The longest holiday that can be set ahead.
    static constexpr int longestHolidayDays = 366;

    channelMode() = default;
    explicit channelMode(kind k) : m_kind(k) { }
    // A holiday until `end`'s wall date and time (seconds dropped; its zone or offset is ignored).
    static channelMode holidayUntil(const QDateTime &end);

    kind mode() const { return m_kind; }
    // The holiday's end as a local date and time; invalid for any other mode.
    QDateTime until() const;
    // The instant the holiday ends, read in `zone`.
    qint64 endIn(const QTimeZone &zone) const;
    // Whether the holiday has ended at `wall` (ms since the epoch) in `zone`;
    // false for any other mode.
    bool holidayOver(qint64 wall, const QTimeZone &zone) const;

    // "auto", "on", "off", "holiday": the names the store, the state file and
    // the remote commands use.
    QString name() const { return nameOf(m_kind); }
    static QString nameOf(kind k);
    static bool fromName(const QString &name, kind *k);
    // "Auto", "On", "Off", "Holiday": as the screen writes it.
    static QString titleOf(kind k);
    // The end as ISO text without an offset ("2027-01-04T18:00"); empty unless a holiday.
    QString untilText() const;
    // Reads untilText()'s form (seconds allowed) into a wall date and time held
    // as UTC only because UTC has every wall time; false for anything else,
    // an offset or "Z" included, since the end is a local time.
    static bool readUntil(const QString &text, QDateTime *end);

    bool operator==(const channelMode &other) const
    {
        return m_kind == other.m_kind && m_date == other.m_date && m_minute == other.m_minute;
    }
    bool operator!=(const channelMode &other) const { return !(*this == other); }

private:
    kind m_kind = automatic;
    QDate m_date;
    int m_minute = 0;
};

#endif
