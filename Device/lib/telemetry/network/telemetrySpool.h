#ifndef TELEMETRYSPOOL_H
#define TELEMETRYSPOOL_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class debugComponent;
class repeatedFailure;
class QTimer;

// Telemetry records kept on disk until the server has taken them, so an outage,
// a restart or a power cut loses nothing that was synced.
//
// The folder holds segment files "<16 hex digits>.seg", oldest first, and a file
// "acknowledged" naming the position ("<segment> <offset>") up to which the server
// has answered 2xx. A record in a segment is framed as
//   'H' 'S', payload length (u32 LE), CRC-32 of the payload (u32 LE), payload,
// so a torn tail left by a power cut is recognised and cut off when the spool is
// opened. Appends are written at once and synced at most once per second. Only
// positions and counts are held in memory, never the records.
class telemetrySpool : public QObject
{
    Q_OBJECT
public:
    static constexpr int syncIntervalMs = 1000;
    static constexpr qint64 maxRecordBytes = 64 * 1024;
    // How often, at most, records dropped for lack of room are logged.
    static constexpr qint64 dropLogIntervalMs = 3600 * 1000;

    struct position {
        quint64 segment = 0;
        qint64 offset = 0;
    };
    struct batch {
        QList<QByteArray> records;
        position end;
    };

    // `maxBytes` bounds the segment files together; `clock` gives milliseconds
    // (monotonic) for the drop log's pace.
    telemetrySpool(const QString &directory, qint64 maxBytes, debugComponent *debug, std::function<qint64()> clock = {},
        QObject *parent = nullptr);
    ~telemetrySpool() override;

    // Reads what an earlier run left, cutting off a torn tail; false (logged)
    // when the folder cannot be used, and then every append fails.
    bool open();
    // Makes room by dropping the oldest segments when the bound is reached.
    bool append(const QByteArray &record);
    // Writes appended records to the medium now (the timer does it within a second).
    void sync();

    // Up to `maxRecords` records from `from` on, all from one segment.
    batch read(const position &from, int maxRecords) const;
    position acknowledged() const { return ack; }
    // The server has taken `taken`: it is never sent again after a restart.
    void acknowledge(const batch &taken);

    int pending() const { return pendingRecords; }
    qint64 bytesOnDisk() const { return totalBytes; }
    quint64 dropped() const { return droppedTotal; }
    QString directory() const { return folder; }

Q_SIGNALS:
    // The number of records waiting changed.
    void pendingChanged(int records);
    // Records were dropped for lack of room; `total` counts them since start.
    void recordsDropped(quint64 total);

private:
    struct segment {
        quint64 number;
        qint64 bytes;
        int records;
    };

    QString segmentPath(quint64 number) const;
    // Frames up to the first damaged or torn one: the valid length and count, how
    // many frames start before `ackOffset`, and the frame boundary after them.
    bool scan(quint64 number, qint64 *validBytes, int *records, qint64 ackOffset, int *recordsBefore, qint64 *resumeAt);
    bool startSegment();
    void closeWriter();
    void dropOldest();
    void logDrops();
    void writeAck();

    QString folder;
    qint64 limit;
    qint64 segmentLimit;
    debugComponent *debug;
    std::function<qint64()> now;
    QList<segment> segments;
    position ack;
    // Records of the acknowledged segment that lie before the acknowledged offset.
    int ackedInSegment = 0;
    int pendingRecords = 0;
    qint64 totalBytes = 0;
    int writer = -1;
    bool usable = false;
    bool dirty = false;
    bool folderDirty = false;
    quint64 droppedTotal = 0;
    quint64 droppedUnlogged = 0;
    qint64 lastDropLog = -1;
    QTimer *syncTimer;
    // A full or failing medium fails every append and every sync for as long as
    // it lasts: each kind is told once, then counted.
    std::unique_ptr<repeatedFailure> writeFailure;
    std::unique_ptr<repeatedFailure> syncFailure;
    std::unique_ptr<repeatedFailure> ackFailure;
};

#endif
