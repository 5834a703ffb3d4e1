/*
 * Keeps the newest samples in a fixed array used as a circle, and turns them into a checksummed
 * image and back. m_first marks the oldest slot and m_count how many are in use; at() maps an
 * index, oldest first, onto the circle for both the search and the image. Samples must be appended
 * in time order: append() does not check, and firstFrom() and deserialise() depend on it.
 */
#include "historyRing.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <limits>

namespace
{

const quint32 magic = 0x48535448; // "HSTH"
const quint32 version = 1;

} // namespace

historyRing::historyRing(int capacity) : m_samples(size_t(qMax(capacity, 1))), m_first(0), m_count(0) { }

void historyRing::append(const historySample &sample)
{
    // When full this is the oldest slot: with capacity 5, m_first 2 and m_count 5, (2 + 5) % 5 is
    // 2, and m_first then moves on to 3.
    slot &kept = m_samples[size_t((m_first + m_count) % capacity())];
    // Whole seconds only: 61999 ms is kept as 61 and comes back from at() as 61000.
    kept.seconds = quint32(qBound<qint64>(0, sample.time / 1000, std::numeric_limits<quint32>::max()));
    kept.flow = sample.flow;
    kept.ret = sample.ret;
    kept.air = sample.air;
    kept.pressure = sample.pressure;
    kept.boiler = sample.boiler;
    kept.pump = sample.pump;
    if (m_count < capacity())
        ++m_count;
    else
        m_first = (m_first + 1) % capacity();
}

historySample historyRing::at(int i) const
{
    const slot &kept = m_samples[size_t((m_first + i) % capacity())];
    historySample s;
    s.time = qint64(kept.seconds) * 1000;
    s.flow = kept.flow;
    s.ret = kept.ret;
    s.air = kept.air;
    s.pressure = kept.pressure;
    s.boiler = kept.boiler;
    s.pump = kept.pump;
    return s;
}

// Index of the first sample at or after `time`, or m_count when there is none. For samples at
// 1000, 2000 and 3000 and a time of 2500, mid 1 moves low to 2, mid 2 moves high to 2, and 2 is
// returned.
int historyRing::firstFrom(qint64 time) const
{
    int low = 0;
    int high = m_count;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (at(mid).time < time)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

QByteArray historyRing::serialise() const
{
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out.setFloatingPointPrecision(QDataStream::SinglePrecision);
        out << qint32(m_count);
        for (int i = 0; i < m_count; ++i) {
            const historySample s = at(i);
            out << s.time << s.flow << s.ret << s.air << s.pressure << s.boiler << s.pump;
        }
    }
    QByteArray image;
    QDataStream out(&image, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << magic << version << quint16(qChecksum(body.constData(), uint(body.size()))) << body;
    return image;
}

// Fills a separate ring and assigns it only at the end, so a refused image leaves the current
// samples untouched.
bool historyRing::deserialise(const QByteArray &image, QString *error)
{
    QDataStream in(image);
    in.setVersion(QDataStream::Qt_5_15);
    quint32 fileMagic = 0;
    quint32 fileVersion = 0;
    quint16 checksum = 0;
    QByteArray body;
    in >> fileMagic >> fileVersion >> checksum >> body;
    if (in.status() != QDataStream::Ok || fileMagic != magic) {
        *error = QStringLiteral("not a history file");
        return false;
    }
    if (fileVersion != version) {
        *error = QStringLiteral("version %1 is not known").arg(fileVersion);
        return false;
    }
    if (quint16(qChecksum(body.constData(), uint(body.size()))) != checksum) {
        *error = QStringLiteral("checksum does not match");
        return false;
    }
    QDataStream samples(body);
    samples.setVersion(QDataStream::Qt_5_15);
    samples.setFloatingPointPrecision(QDataStream::SinglePrecision);
    // Checked against the body before the loop relies on it: three samples make 4 + 78 = 82 bytes,
    // so a count of 4, needing 104, is refused.
    qint32 count = 0;
    samples >> count;
    // Each sample takes 8 + 4 * 4 + 2 bytes.
    if (count < 0 || qint64(count) * 26 > body.size()) {
        *error = QStringLiteral("sample count %1 does not fit the file").arg(count);
        return false;
    }
    // Has this ring's capacity, so a longer image keeps only its newest samples.
    historyRing restored(capacity());
    qint64 previous = 0;
    for (qint32 i = 0; i < count; ++i) {
        historySample s;
        samples >> s.time >> s.flow >> s.ret >> s.air >> s.pressure >> s.boiler >> s.pump;
        if (s.time < previous) {
            *error = QStringLiteral("samples out of order");
            return false;
        }
        previous = s.time;
        restored.append(s);
    }
    // Also catches a body too short for the count itself, which reads as 0 and skips the loop.
    if (samples.status() != QDataStream::Ok) {
        *error = QStringLiteral("truncated");
        return false;
    }
    *this = restored;
    return true;
}
