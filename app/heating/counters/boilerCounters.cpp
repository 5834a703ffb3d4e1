/*
 * Adds up burner, pump and demand times from a series of timed states. update() credits the time
 * since the last call to the state stored then, cut into local days, and count() books each piece
 * on its day and, for burner time and energy, on the totals. The days lie in a ring of 366 slots
 * picked by julian day, a rule that slotFor(), day() and deserialise() share. serialise() and
 * deserialise() must handle the same fields in the same order.
 */
#include "boilerCounters.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>

#include <limits>

namespace
{

const quint32 magic = 0x48534243; // "HSBC"
const quint32 version = 1;
const qint64 hourMs = 3600 * 1000;
// One day in the image: julian day, five counts (a day's milliseconds fit 32
// bits), the energy. The file is rewritten every ten minutes: it is kept small.
const int dayBytes = 4 + 5 * 4 + 8;
// magic, version, checksum, then the body: three totals and the days.
const int headerBytes = 4 + 4 + 2;
// A day takes 32 bytes, so the body is 24 + 366 * 32 = 11736 bytes and the image 11746. These sums
// must follow what serialise() writes, since deserialise() refuses another size.
const int bodyBytes = 8 + 8 + 8 + boilerCounters::keptDays * dayBytes;

QDate localDate(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).date();
}

qint64 localMidnightAfter(const QDate &date)
{
    // Steps by calendar date rather than by 24 hours, so a day of 23 or 25 hours also ends at its
    // own midnight.
    return QDateTime(date.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
}

} // namespace

const int boilerCounters::imageBytes = headerBytes + bodyBytes;

boilerCounters::boilerCounters(double boilerKw)
    : m_boilerKw(boilerKw),
      m_days(size_t(keptDays)),
      m_boilerMsTotal(0),
      m_energyTotal(0),
      m_startsTotal(0),
      m_observed(false),
      m_lastMs(0)
{
}

boilerDay &boilerCounters::slotFor(const QDate &date)
{
    // Julian day 2460000 falls in slot 114, and so does 2460366: recording the later day wipes the
    // earlier one.
    boilerDay &slot = m_days[size_t(date.toJulianDay() % keptDays)];
    // A slot last used a year ago or more starts afresh.
    if (slot.date != date) {
        slot = boilerDay();
        slot.date = date;
    }
    return slot;
}

void boilerCounters::count(const QDate &date, qint64 ms)
{
    boilerDay &d = slotFor(date);
    if (m_last.pump)
        d.pumpMs += ms;
    if (!m_last.boiler)
        return;
    d.boilerMs += ms;
    m_boilerMsTotal += ms;
    // Both demands may be on at once and then both get the full time, so their sum can exceed the
    // burner time.
    if (m_last.heating)
        d.heatingMs += ms;
    if (m_last.hotWater)
        d.hotWaterMs += ms;
    if (hasEnergy()) {
        // 24 kW for 600000 ms gives 24 * 600000 / 3600000 = 4 kWh.
        const double kWh = m_boilerKw * double(ms) / double(hourMs);
        d.energyKWh += kWh;
        m_energyTotal += kWh;
    }
}

void boilerCounters::update(qint64 ms, const state &now)
{
    if (m_observed && ms >= m_lastMs && ms - m_lastMs <= maxGapMs) {
        qint64 from = m_lastMs;
        // From 23:58 to 00:02 this runs twice and gives two minutes to each day.
        while (from < ms) {
            const QDate date = localDate(from);
            const qint64 until = qMin(ms, localMidnightAfter(date));
            count(date, until - from);
            from = until;
        }
    }
    // A burner found on at the first update counts as a start, as no earlier state shows it
    // running.
    if (now.boiler && !(m_observed && m_last.boiler)) {
        ++slotFor(localDate(ms)).starts;
        ++m_startsTotal;
        m_recentStarts.push_back(ms);
    }
    // startsInLastHour() is just the size of this queue, so old starts must go here; a front entry
    // later than `ms` stems from a clock since set back.
    while (!m_recentStarts.empty() && (m_recentStarts.front() <= ms - hourMs || m_recentStarts.front() > ms))
        m_recentStarts.pop_front();
    m_observed = true;
    m_lastMs = ms;
    m_last = now;
}

boilerDay boilerCounters::day(const QDate &date) const
{
    const boilerDay &slot = m_days[size_t(date.toJulianDay() % keptDays)];
    if (slot.date == date)
        return slot;
    boilerDay none;
    none.date = date;
    return none;
}

QVector<boilerDay> boilerCounters::days(const QDate &last, int count) const
{
    QVector<boilerDay> all;
    all.reserve(count);
    for (int i = count - 1; i >= 0; --i)
        all.append(day(last.addDays(-i)));
    return all;
}

QByteArray boilerCounters::serialise() const
{
    QByteArray body;
    body.reserve(bodyBytes);
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << m_boilerMsTotal << m_energyTotal << m_startsTotal;
        for (const boilerDay &d : m_days) {
            out << qint32(d.date.isValid() ? d.date.toJulianDay() : 0) << quint32(d.boilerMs) << quint32(d.starts)
                << quint32(d.pumpMs) << quint32(d.heatingMs) << quint32(d.hotWaterMs) << d.energyKWh;
        }
    }
    QByteArray image;
    image.reserve(imageBytes);
    QDataStream out(&image, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << magic << version << quint16(qChecksum(body.constData(), uint(body.size())));
    // Appended as raw bytes: streaming a QByteArray would put its length in front and break the
    // fixed size.
    image.append(body);
    return image;
}

bool boilerCounters::deserialise(const QByteArray &image, QString *error)
{
    if (image.size() != imageBytes) {
        *error = QStringLiteral("%1 bytes where %2 were expected").arg(image.size()).arg(imageBytes);
        return false;
    }
    QDataStream in(image);
    in.setVersion(QDataStream::Qt_5_15);
    quint32 fileMagic = 0;
    quint32 fileVersion = 0;
    quint16 checksum = 0;
    in >> fileMagic >> fileVersion >> checksum;
    if (fileMagic != magic) {
        *error = QStringLiteral("not a counter file");
        return false;
    }
    if (fileVersion != version) {
        *error = QStringLiteral("version %1 is not known").arg(fileVersion);
        return false;
    }
    const QByteArray body = image.mid(headerBytes);
    if (quint16(qChecksum(body.constData(), uint(body.size()))) != checksum) {
        *error = QStringLiteral("checksum does not match");
        return false;
    }
    QDataStream fields(body);
    fields.setVersion(QDataStream::Qt_5_15);
    // Filled apart from this object, so a bad day further on leaves the present counts untouched;
    // it also starts unobserved and without recent starts.
    boilerCounters restored(m_boilerKw);
    fields >> restored.m_boilerMsTotal >> restored.m_energyTotal >> restored.m_startsTotal;
    for (int i = 0; i < keptDays; ++i) {
        qint32 julian = 0;
        quint32 ms[5] = {};
        boilerDay d;
        fields >> julian >> ms[0] >> ms[1] >> ms[2] >> ms[3] >> ms[4] >> d.energyKWh;
        if (julian == 0)
            continue;
        d.date = QDate::fromJulianDay(julian);
        d.boilerMs = ms[0];
        // A count above the int range would turn negative without this limit.
        d.starts = int(qMin<quint32>(ms[1], std::numeric_limits<int>::max()));
        d.pumpMs = ms[2];
        d.heatingMs = ms[3];
        d.hotWaterMs = ms[4];
        // A day in the wrong slot or longer than a day is damage the checksum missed.
        const qint64 dayMs = 25 * hourMs;
        if (julian % keptDays != i || d.boilerMs > dayMs || d.pumpMs > dayMs || d.heatingMs > dayMs
            || d.hotWaterMs > dayMs) {
            *error = QStringLiteral("day %1 does not fit its place").arg(d.date.toString(Qt::ISODate));
            return false;
        }
        restored.m_days[size_t(i)] = d;
    }
    *this = restored;
    return true;
}
