#include "localDay.h"

#include <QDateTime>

#include <limits>

namespace
{
const qint64 dayMs = 24 * 3600 * 1000LL;
} // namespace

localDay::localDay(const QDate &date, const QTimeZone &zone)
    : m_date(date), m_midnight(QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch())
{
    // Offsets reach at most a day either side of UTC, so the changes that can
    // touch this day's minutes all lie within two days of its midnight.
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(m_midnight - 2 * dayMs, Qt::UTC);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(m_midnight + 3 * dayMs, Qt::UTC);
    const bool known = zone.isValid();
    m_segments.append({ std::numeric_limits<qint64>::min(), known ? zone.offsetFromUtc(from) * 1000LL : 0 });
    if (!known || !zone.hasTransitions())
        return;
    for (const QTimeZone::OffsetData &change : zone.transitions(from, to))
        m_segments.append({ change.atUtc.toMSecsSinceEpoch(), change.offsetFromUtc * 1000LL });
}

qint64 localDay::startOf(int minuteOfDay) const
{
    const qint64 wall = m_midnight + minuteOfDay * 60000LL;
    // The first stretch of constant offset in which the wall time occurs; a
    // wall time that falls before the stretch it would belong to was skipped by
    // the change that began the stretch.
    for (int i = 0; i < m_segments.size(); ++i) {
        const qint64 at = wall - m_segments.at(i).offsetMs;
        if (at < m_segments.at(i).from)
            return m_segments.at(i).from;
        if (i + 1 == m_segments.size() || at < m_segments.at(i + 1).from)
            return at;
    }
    return wall;
}

QDate localDay::dateAt(qint64 ms, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(ms, zone).date();
}

int localDay::minuteAt(qint64 ms, const QTimeZone &zone)
{
    const QTime t = QDateTime::fromMSecsSinceEpoch(ms, zone).time();
    return t.hour() * 60 + t.minute();
}
