#include "historyRecorder.h"

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>

#include "datastore.h"
#include "debugComponent.h"
#include "debugMessage.h"
#include "fileSystem.h"
#include "platform.h"
#include "safeFile.h"

namespace
{

const int sampleIntervalMs = 60 * 1000;
// Seven days of samples with room to spare.
const qint64 maxFileBytes = 1024 * 1024;
// Seconds, four readings, the relays, a checksum of the 21 bytes before it.
const int recordBytes = 4 + 4 * 4 + 1 + 2;
// A journal that could not be folded for a week still reads whole.
const qint64 maxJournalBytes = qint64(historyRing::sevenDays) * recordBytes + recordBytes;

float reading(const datastore *store, const char *key)
{
    bool ok = false;
    const double v = store->query(QLatin1String(key)).toDouble(&ok);
    return ok && std::isfinite(v) ? float(v) : std::nanf("");
}

QByteArray record(const historySample &s)
{
    QByteArray bytes;
    bytes.reserve(recordBytes);
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << quint32(s.time / 1000) << s.flow << s.ret << s.air << s.pressure
        << quint8((s.boiler ? 1 : 0) | (s.pump ? 2 : 0));
    out << quint16(qChecksum(bytes.constData(), uint(bytes.size())));
    return bytes;
}

// The record at `at` of `journal`; false when it is torn or damaged.
bool fromRecord(const QByteArray &journal, int at, historySample *s)
{
    const QByteArray bytes = journal.mid(at, recordBytes);
    if (bytes.size() != recordBytes)
        return false;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    quint32 seconds = 0;
    quint8 relays = 0;
    quint16 checksum = 0;
    in >> seconds >> s->flow >> s->ret >> s->air >> s->pressure >> relays >> checksum;
    if (quint16(qChecksum(bytes.constData(), uint(recordBytes - 2))) != checksum)
        return false;
    s->time = qint64(seconds) * 1000;
    s->boiler = relays & 1;
    s->pump = relays & 2;
    return true;
}

QString systemError(const QString &what, const QString &path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// Appends `data` to `path` and flushes it to the card, or empties the file (`data` null).
bool appendDurably(const QString &path, const QByteArray &data, QString *error)
{
    fileSystem &fs = fileSystem::current();
    const bool created = !QFile::exists(path);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (data.isNull() ? O_TRUNC : O_APPEND);
    // Household data: for the controller's user alone.
    const int fd = fs.open(QFile::encodeName(path).constData(), flags, 0600);
    if (fd < 0) {
        *error = systemError(QStringLiteral("Cannot open"), path);
        return false;
    }
    if (!fs.writeAll(fd, data.constData(), size_t(data.size()))) {
        *error = systemError(QStringLiteral("Cannot write"), path);
        fs.close(fd);
        return false;
    }
    if (fs.fdatasync(fd) != 0) {
        *error = systemError(QStringLiteral("Cannot flush"), path);
        fs.close(fd);
        return false;
    }
    fs.close(fd);
    // A new file's name is on the card only once its folder is synced.
    if (created && !safeFile::syncFolder(QFileInfo(path).absolutePath())) {
        *error = systemError(QStringLiteral("Cannot sync the folder of"), path);
        return false;
    }
    return true;
}

} // namespace

historyRecorder::historyRecorder(datastore *store, QString path, QObject *parent, clockFunction clock)
    : QObject(parent),
      m_store(store),
      m_path(path.isEmpty() ? platform::stateDirectory() + QStringLiteral("/history.bin") : std::move(path)),
      m_journalPath(m_path + QStringLiteral(".journal")),
      m_clock(clock ? std::move(clock) : clockFunction(&QDateTime::currentMSecsSinceEpoch)),
      m_debug(std::make_unique<debugComponent>()),
      m_sampleTimer(new QTimer(this)),
      m_journalled(0),
      m_lastFlushMs(m_clock()),
      m_lastWriteFailed(false)
{
    m_debug->configure(QStringLiteral("History"), 10007, -1);
    connect(m_sampleTimer, &QTimer::timeout, this, &historyRecorder::sample);
}

historyRecorder::~historyRecorder() = default;

void historyRecorder::start()
{
    m_sampleTimer->start(sampleIntervalMs);
}

void historyRecorder::sample()
{
    historySample s;
    s.time = m_clock();
    s.flow = reading(m_store, "flowtemperature");
    s.ret = reading(m_store, "returntemperature");
    s.air = reading(m_store, "SysTemperature");
    s.pressure = reading(m_store, "card1Pressure1");
    s.boiler = m_store->query(QStringLiteral("card1Power2Control")).toBool();
    s.pump = m_store->query(QStringLiteral("card1Power1Control")).toBool();
    // A clock set back would put samples out of order; they wait for it to catch up.
    if (m_ring.size() > 0 && s.time < m_ring.at(m_ring.size() - 1).time)
        return;
    m_ring.append(s);
    m_pending.append(record(s));
    Q_EMIT sampled();
    if (s.time - m_lastFlushMs >= flushIntervalMs || s.time < m_lastFlushMs) {
        save();
        if (m_journalled >= compactAfter)
            compact();
    }
}

void historyRecorder::reportWrite(bool ok, const QString &error)
{
    if (!ok && !m_lastWriteFailed)
        m_debug->log(QStringLiteral("Cannot save the history: %1").arg(error), 1, debugMessage::warning);
    else if (ok && m_lastWriteFailed)
        m_debug->log(QStringLiteral("History saved again to %1").arg(m_path), 1);
    m_lastWriteFailed = !ok;
}

bool historyRecorder::save()
{
    m_lastFlushMs = m_clock();
    if (m_pending.isEmpty())
        return true;
    QString error;
    const bool ok = appendDurably(m_journalPath, m_pending, &error);
    reportWrite(ok, error);
    if (!ok)
        return false;
    m_journalled += m_pending.size() / recordBytes;
    m_pending.clear();
    return true;
}

bool historyRecorder::compact()
{
    // The ring's file first: a cut before the journal is emptied leaves
    // samples in both, and the restore takes each once.
    QString error;
    bool ok = safeFile::write(m_path, m_ring.serialise(), &error);
    if (ok)
        ok = appendDurably(m_journalPath, QByteArray(), &error);
    reportWrite(ok, error);
    if (!ok)
        return false;
    m_journalled = 0;
    m_pending.clear();
    return true;
}

void historyRecorder::restore()
{
    QByteArray image;
    QString error;
    if (!safeFile::read(m_path, maxFileBytes, &image, &error))
        m_debug->log(QStringLiteral("No saved history (%1)").arg(error), 1);
    else if (!m_ring.deserialise(image, &error))
        m_debug->log(QStringLiteral("Saved history %1 ignored: %2").arg(m_path, error), 0, debugMessage::warning);
    restoreJournal();
    m_debug->log(QStringLiteral("Restored %1 minutes of history").arg(m_ring.size()), 1);
}

void historyRecorder::restoreJournal()
{
    QByteArray journal;
    QString error;
    if (!QFile::exists(m_journalPath))
        return;
    if (!safeFile::read(m_journalPath, maxJournalBytes, &journal, &error)) {
        m_debug->log(QStringLiteral("History journal ignored: %1").arg(error), 0, debugMessage::warning);
        return;
    }
    int at = 0;
    for (; at + recordBytes <= journal.size(); at += recordBytes) {
        historySample s;
        if (!fromRecord(journal, at, &s))
            break;
        // Already in the ring's file (a cut before the journal was emptied), or out of order.
        if (m_ring.size() > 0 && s.time <= m_ring.at(m_ring.size() - 1).time)
            continue;
        m_ring.append(s);
    }
    m_journalled = at / recordBytes;
    // A record cut short by a power cut ends the journal; what follows it is not trusted.
    if (at < journal.size()) {
        m_debug->log(QStringLiteral("History journal %1 ends in a damaged record at byte %2: the rest is ignored")
                         .arg(m_journalPath)
                         .arg(at),
            0, debugMessage::warning);
        // Later appends would sit behind the damage: the ring goes to its file now.
        compact();
    }
}
