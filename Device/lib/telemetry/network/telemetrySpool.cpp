#include "telemetrySpool.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "crashPoint.h"
#include "debugComponent.h"
#include "fileSystem.h"
#include "monotonicClock.h"
#include "repeatedFailure.h"
#include "safeFile.h"

namespace
{

const char magic[2] = { 'H', 'S' };
constexpr int headerBytes = 10;
const QString ackName = QStringLiteral("acknowledged");

quint32 crcOf(const QByteArray &data)
{
    return quint32(
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

void removeFile(const QString &path)
{
    fileSystem::current().unlink(QFile::encodeName(path).constData());
}

QString systemError()
{
    // Has to run before another library call overwrites errno.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Reads one frame at the file's position: its payload, or false at the end or at damage.
bool readFrame(QFile &file, QByteArray *payload)
{
    // Frame layout: bytes 0-1 the magic, 2-5 the payload length, 6-9 its CRC-32, both numbers
    // little-endian; the payload follows.
    char header[headerBytes];
    if (file.read(header, headerBytes) != headerBytes || header[0] != magic[0] || header[1] != magic[1])
        return false;
    const quint32 length = qFromLittleEndian<quint32>(header + 2);
    const quint32 crc = qFromLittleEndian<quint32>(header + 6);
    // Checked before reading, since a damaged length field could ask for almost 4 GiB.
    if (length > quint32(telemetrySpool::maxRecordBytes))
        return false;
    *payload = file.read(qint64(length));
    // A file that ends early yields a shorter payload, so the size is compared before the
    // checksum.
    return payload->size() == int(length) && crcOf(*payload) == crc;
}

} // namespace

telemetrySpool::telemetrySpool(const QString &directory, qint64 maxBytes, debugComponent *debugComp,
    std::function<qint64()> clock, QObject *parent)
    : QObject(parent),
      folder(directory),
      limit(maxBytes),
      // Small enough that dropping the oldest segment frees little, large enough
      // that a long outage does not make thousands of files.
      segmentLimit(qBound(qint64(4096), maxBytes / 16, qint64(1024 * 1024))),
      debug(debugComp),
      now(clock ? std::move(clock) : std::function<qint64()>(&monotonicClock::ms)),
      syncTimer(new QTimer(this)),
      writeFailure(std::make_unique<repeatedFailure>(debugComp, [this]() { return now(); })),
      syncFailure(std::make_unique<repeatedFailure>(debugComp, [this]() { return now(); })),
      ackFailure(std::make_unique<repeatedFailure>(debugComp, [this]() { return now(); }))
{
    syncTimer->setSingleShot(true);
    syncTimer->setInterval(syncIntervalMs);
    connect(syncTimer, &QTimer::timeout, this, &telemetrySpool::sync);
}

telemetrySpool::~telemetrySpool()
{
    // Must come before closing, because sync() flushes through the open descriptor.
    sync();
    closeWriter();
}

QString telemetrySpool::segmentPath(quint64 number) const
{
    // Sixteen hexadecimal digits with leading zeros, so 26 becomes 000000000000001a.seg and
    // sorting by name is sorting by number.
    return QDir(folder).filePath(QStringLiteral("%1.seg").arg(number, 16, 16, QLatin1Char('0')));
}

bool telemetrySpool::open()
{
    if (!QDir().mkpath(folder)) {
        debug->log(QStringLiteral("Telemetry spool %1 cannot be created").arg(folder), 0);
        return false;
    }
    QByteArray ackText;
    QString error;
    bool ackDamaged = false;
    if (QFile::exists(QDir(folder).filePath(ackName))) {
        const QList<QByteArray> fields = safeFile::read(QDir(folder).filePath(ackName), 64, &ackText, &error)
            ? ackText.simplified().split(' ')
            : QList<QByteArray>();
        bool segmentOk = false;
        bool offsetOk = false;
        if (fields.size() == 2) {
            ack.segment = fields.at(0).toULongLong(&segmentOk);
            ack.offset = fields.at(1).toLongLong(&offsetOk);
        }
        if (!segmentOk || !offsetOk || ack.offset < 0) {
            // Sending everything again is the safe side: the server keeps one copy per time and key.
            debug->log(QStringLiteral("Telemetry spool acknowledgement is damaged (%1); every spooled record will be "
                                      "sent again")
                           .arg(error.isEmpty() ? QStringLiteral("unreadable content") : error),
                0);
            ack = position();
            ackDamaged = true;
        }
    }
    // What the file says: any change made below is written back, or the next start
    // would find the same damage (or worse, take it at its word).
    const position written = ack;

    // Filtered here: a name filter would build a regular expression engine just for this.
    QList<quint64> numbers;
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        bool ok = false;
        const quint64 number = name.left(name.size() - 4).toULongLong(&ok, 16);
        if (ok && name.size() == 20 && name.endsWith(QLatin1String(".seg")))
            numbers.append(number);
    }
    // Checked before anything is removed: a damaged segment number would otherwise
    // delete the whole backlog as "already taken".
    const quint64 lastOnDisk = numbers.isEmpty() ? 0 : numbers.last();
    if (ack.segment > lastOnDisk) {
        debug->log(QStringLiteral("Telemetry spool acknowledgement names segment %1, beyond the last one on disk "
                                  "(%2); every spooled record will be sent again")
                       .arg(QString::number(ack.segment), QString::number(lastOnDisk)),
            0);
        ack = position();
    }
    for (const quint64 number : qAsConst(numbers)) {
        if (number < ack.segment) {
            // Taken by the server; the removal was cut short last time.
            removeFile(segmentPath(number));
            continue;
        }
        qint64 valid = 0;
        int records = 0;
        int before = 0;
        qint64 resume = 0;
        if (!scan(number, &valid, &records, number == ack.segment ? ack.offset : 0, &before, &resume))
            continue;
        segments.append({ number, valid, records });
        totalBytes += valid;
        pendingRecords += records - before;
        if (number != ack.segment)
            continue;
        ackedInSegment = before;
        if (ack.offset > valid) {
            // Records sent before a power cut took their unsynced tail: they were delivered.
            debug->log(QStringLiteral("Telemetry spool acknowledgement (segment %1, offset %2) lies beyond the end of "
                                      "its segment (%3 bytes); taken as its end")
                           .arg(QString::number(number), QString::number(ack.offset), QString::number(valid)),
                0);
        } else if (resume != ack.offset) {
            // Reading from inside a frame finds no frame at all: the drain would stall for ever.
            debug->log(QStringLiteral("Telemetry spool acknowledgement (segment %1, offset %2) is not at a record "
                                      "boundary; taken from offset %3")
                           .arg(QString::number(number), QString::number(ack.offset), QString::number(resume)),
                0);
        }
        ack.offset = resume;
    }
    // Acknowledged up to a segment that is gone: the next one is read from its start.
    if (!segments.isEmpty() && segments.first().number > ack.segment) {
        ack = { segments.first().number, 0 };
        ackedInSegment = 0;
    }
    if (ackDamaged || ack.segment != written.segment || ack.offset != written.offset)
        writeAck();
    usable = true;
    Q_EMIT pendingChanged(pendingRecords);
    return true;
}

bool telemetrySpool::scan(
    quint64 number, qint64 *validBytes, int *records, qint64 ackOffset, int *recordsBefore, qint64 *resumeAt)
{
    QFile file(segmentPath(number));
    if (!file.open(QIODevice::ReadOnly)) {
        debug->log(
            QStringLiteral("Telemetry spool segment %1 cannot be read: %2").arg(file.fileName(), file.errorString()),
            0);
        return false;
    }
    QByteArray payload;
    *resumeAt = 0;
    while (true) {
        const qint64 start = file.pos();
        if (!readFrame(file, &payload)) {
            *validBytes = start;
            break;
        }
        ++*records;
        // A frame that starts before the acknowledged offset counts as taken.
        if (start < ackOffset) {
            ++*recordsBefore;
            *resumeAt = file.pos();
        }
    }
    if (file.size() > *validBytes) {
        // A power cut in the middle of a write, or damage: what follows cannot be trusted.
        debug->log(QStringLiteral("Telemetry spool segment %1: %2 damaged or incomplete bytes cut off")
                       .arg(file.fileName(), QString::number(file.size() - *validBytes)),
            0);
        file.close();
        fileSystem::current().truncate(QFile::encodeName(segmentPath(number)).constData(), *validBytes);
    }
    return true;
}

bool telemetrySpool::startSegment()
{
    sync();
    closeWriter();
    // Past the acknowledged one, whose offset must never cover new records.
    const quint64 number = segments.isEmpty() ? ack.segment + 1 : segments.last().number + 1;
    const QByteArray path = QFile::encodeName(segmentPath(number));
    writer = fileSystem::current().open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (writer < 0) {
        writeFailure->failed(QStringLiteral("Telemetry spool writes failing"),
            QStringLiteral("Telemetry spool segment %1 cannot be created: %2").arg(segmentPath(number), systemError()),
            0);
        return false;
    }
    segments.append({ number, 0, 0 });
    folderDirty = true;
    return true;
}

void telemetrySpool::closeWriter()
{
    if (writer >= 0)
        fileSystem::current().close(writer);
    writer = -1;
}

bool telemetrySpool::append(const QByteArray &record)
{
    if (!usable)
        return false;
    const qint64 frameBytes = headerBytes + record.size();
    if (record.size() > maxRecordBytes || frameBytes > limit) {
        debug->log(QStringLiteral("Telemetry record of %1 bytes is too large for the spool").arg(record.size()), 0);
        return false;
    }
    // An earlier run's last segment is continued until it is full.
    if (writer < 0 && !segments.isEmpty() && segments.last().bytes + frameBytes <= segmentLimit) {
        writer = fileSystem::current().open(QFile::encodeName(segmentPath(segments.last().number)).constData(),
            O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0);
    }
    if ((writer < 0 || segments.last().bytes + frameBytes > segmentLimit) && !startSegment())
        return false;
    while (totalBytes + frameBytes > limit && segments.size() > 1)
        dropOldest();

    QByteArray frame(headerBytes, Qt::Uninitialized);
    frame[0] = magic[0];
    frame[1] = magic[1];
    qToLittleEndian<quint32>(quint32(record.size()), frame.data() + 2);
    qToLittleEndian<quint32>(crcOf(record), frame.data() + 6);
    frame += record;
    if (!fileSystem::current().writeAll(writer, frame.constData(), size_t(frame.size()))) {
        writeFailure->failed(QStringLiteral("Telemetry spool writes failing"),
            QStringLiteral("Telemetry spool write failed: %1").arg(systemError()), 0);
        // A partial frame would hide every later record from the next scan.
        if (fileSystem::current().ftruncate(writer, segments.last().bytes) != 0)
            closeWriter();
        return false;
    }
    writeFailure->succeeded();
    segments.last().bytes += frameBytes;
    ++segments.last().records;
    totalBytes += frameBytes;
    ++pendingRecords;
    dirty = true;
    crashPoint::at("append");
    if (!syncTimer->isActive())
        syncTimer->start();
    Q_EMIT pendingChanged(pendingRecords);
    return true;
}

void telemetrySpool::sync()
{
    logDrops();
    if (!dirty && !folderDirty)
        return;
    const QString kind = QStringLiteral("Telemetry spool syncs failing");
    bool synced = true;
    if (dirty && writer >= 0 && fileSystem::current().fdatasync(writer) != 0) {
        syncFailure->failed(kind, QStringLiteral("Telemetry spool sync failed: %1").arg(systemError()), 0);
        synced = false;
    }
    if (folderDirty && !safeFile::syncFolder(folder)) {
        syncFailure->failed(kind, QStringLiteral("Telemetry spool folder sync failed: %1").arg(systemError()), 0);
        synced = false;
    }
    if (synced)
        syncFailure->succeeded();
    dirty = false;
    folderDirty = false;
    crashPoint::at("fsync");
}

// Returns records from one segment at most and changes no state; the caller continues from the
// batch's end. From offset 500 in a segment of 500 bytes it moves on to the start of the next.
// With nothing left, the batch is empty and its end equals the start.
telemetrySpool::batch telemetrySpool::read(const position &from, int maxRecords) const
{
    batch out;
    out.end = from;
    for (const segment &seg : segments) {
        if (seg.number < from.segment)
            continue;
        const qint64 start = seg.number == from.segment ? from.offset : 0;
        if (start >= seg.bytes)
            continue;
        QFile file(segmentPath(seg.number));
        if (!file.open(QIODevice::ReadOnly) || !file.seek(start)) {
            debug->log(QStringLiteral("Telemetry spool segment %1 cannot be read: %2")
                           .arg(file.fileName(), file.errorString()),
                0);
            return out;
        }
        QByteArray payload;
        while (out.records.size() < maxRecords && file.pos() < seg.bytes && readFrame(file, &payload))
            out.records.append(payload);
        out.end = { seg.number, file.pos() };
        return out;
    }
    return out;
}

void telemetrySpool::acknowledge(const batch &taken)
{
    if (taken.records.isEmpty() || segments.isEmpty() || taken.end.segment < segments.first().number)
        return; // dropped for room while it was on its way: already out of the count
    if (taken.end.segment == ack.segment)
        ackedInSegment += taken.records.size();
    else
        ackedInSegment = taken.records.size();
    ack = taken.end;
    pendingRecords -= taken.records.size();
    writeAck();
    // Whole segments behind the acknowledgement go; the one being written stays.
    while (segments.size() > 1
        && (segments.first().number < ack.segment
            || (segments.first().number == ack.segment && ack.offset >= segments.first().bytes))) {
        totalBytes -= segments.first().bytes;
        removeFile(segmentPath(segments.first().number));
        segments.removeFirst();
    }
    crashPoint::at("removal");
    Q_EMIT pendingChanged(pendingRecords);
}

void telemetrySpool::writeAck()
{
    QString error;
    if (!safeFile::write(QDir(folder).filePath(ackName),
            QByteArray::number(ack.segment) + ' ' + QByteArray::number(ack.offset) + '\n', &error))
        ackFailure->failed(QStringLiteral("Telemetry spool acknowledgements not written"),
            QStringLiteral("Telemetry spool acknowledgement not written: %1").arg(error), 0);
    else
        ackFailure->succeeded();
}

void telemetrySpool::dropOldest()
{
    const segment oldest = segments.takeFirst();
    // Segments behind the acknowledgement are already gone, so this one is at or after it.
    const int lost = oldest.records - (oldest.number == ack.segment ? ackedInSegment : 0);
    ack = { segments.first().number, 0 };
    ackedInSegment = 0;
    removeFile(segmentPath(oldest.number));
    folderDirty = true;
    totalBytes -= oldest.bytes;
    pendingRecords -= lost;
    droppedTotal += quint64(lost);
    droppedUnlogged += quint64(lost);
    logDrops();
    Q_EMIT recordsDropped(droppedTotal);
}

void telemetrySpool::logDrops()
{
    // The first drop is told at once; later ones are summed up once an hour.
    if (droppedUnlogged == 0)
        return;
    const qint64 at = now();
    // A negative lastDropLog lets the message through at once; within the interval the count just
    // accumulates.
    if (lastDropLog >= 0 && at - lastDropLog < dropLogIntervalMs)
        return;
    debug->log(QStringLiteral("Telemetry spool full: %1 oldest records dropped").arg(droppedUnlogged), 0);
    droppedUnlogged = 0;
    lastDropLog = at;
}
