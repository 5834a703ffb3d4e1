/*
 * Tests telemetrySpool against real files in a temporary folder. Most tests append numbered
 * records, close the spool, change or inspect its files, then open it again and compare what is
 * still to be sent and what was logged. A spool keeps records in segment files next to a file
 * holding the acknowledged position; reading starts at that position and acknowledging a batch
 * moves it on. Time comes from clockMs, and write or sync errors from a file system object swapped
 * in for one test. A spool has to be destroyed before its files are altered or a second one is
 * opened on them.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

#include "captureDebugClient.h"
#include "debugComponent.h"
#include "fileSystem.h"
#include "safeFile.h"
#include "telemetrySpool.h"

namespace
{

// A medium that refuses writes (full) or syncs (failing) while told to.
class failingMedium : public fileSystem
{
public:
    bool full = false;
    bool failingSyncs = false;
    ssize_t write(int fd, const void *data, size_t size) override
    {
        // errno is set as the real call would set it, because the expected log line quotes its
        // text. Nothing reaches the file in this case.
        if (full) {
            errno = ENOSPC;
            return -1;
        }
        return fileSystem::write(fd, data, size);
    }
    int fdatasync(int fd) override
    {
        // Writes still go through while syncs fail, so a record can be appended without its sync
        // succeeding.
        if (failingSyncs) {
            errno = EIO;
            return -1;
        }
        return fileSystem::fdatasync(fd);
    }
};

} // namespace

// The on-disk spool alone: what survives a reopen, torn tails, the size bound.
class tst_telemetrySpool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void survivesReopenAndAcknowledgement();
    void tornTailIsCutOff_data();
    void tornTailIsCutOff();
    void damagedAcknowledgementResendsEverything();
    void acknowledgementCheckedAgainstSegments_data();
    void acknowledgementCheckedAgainstSegments();
    void acknowledgementWithoutSegmentsIsReset();
    void boundDropsOldestAndCounts();
    void batchesStayInOneSegment();
    void unusableFolderRefusesAppends();
    void failingMediumForAnHourLogsAHandful_data();
    void failingMediumForAnHourLogsAHandful();

private:
    std::unique_ptr<telemetrySpool> openSpool(qint64 maxBytes = 1024 * 1024);
    static QByteArray record(int n);
    QList<QByteArray> readAll(telemetrySpool &spool) const;
    QString lastSegment() const;

    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<debugComponent> debug;
    std::unique_ptr<captureDebugClient> log;
    QString folder;
    // Read by the spools through a lambda, so a change takes effect at their next look at the
    // clock.
    qint64 clockMs = 0;
};

void tst_telemetrySpool::init()
{
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    // Only the path is set here. The folder does not exist yet, which lets one test put a plain
    // file in its place and another create it with a leftover acknowledgement.
    folder = tmp->filePath(QStringLiteral("spool"));
    debug = std::make_unique<debugComponent>();
    debug->configure(QStringLiteral("Spool test"), 1, 0);
    log = std::make_unique<captureDebugClient>();
    debug->registerWithClient(log.get());
    clockMs = 0;
}

// The spools are locals of the tests and already gone by now. The component goes before the log
// client it is registered with, and the folder goes last.
void tst_telemetrySpool::cleanup()
{
    debug.reset();
    log.reset();
    tmp.reset();
}

// The result of open() is not passed on; a test that expects opening to fail has to build its
// spool itself.
std::unique_ptr<telemetrySpool> tst_telemetrySpool::openSpool(qint64 maxBytes)
{
    auto spool = std::make_unique<telemetrySpool>(folder, maxBytes, debug.get(), [this]() { return clockMs; });
    spool->open();
    return spool;
}

// The payload is 107 bytes as long as n has at most five digits: 100000 + n keeps six digits and
// seq is padded to five.
QByteArray tst_telemetrySpool::record(int n)
{
    // Every record the same size, so the records of a segment can be counted.
    return QStringLiteral("{\"ts\":%1,\"values\":{\"seq\":\"%2\",\"pad\":\"%3\"}}")
        .arg(100000 + n)
        .arg(n, 5, 10, QLatin1Char('0'))
        .arg(QString(60, QLatin1Char('x')))
        .toUtf8();
}

// Walks from the acknowledged position to the end without acknowledging, so pending() stays as it
// was and the same records can be read again. The small batch size of 7 makes longer runs go
// through several reads, each starting at the end of the one before; an empty batch means that
// nothing is left.
QList<QByteArray> tst_telemetrySpool::readAll(telemetrySpool &spool) const
{
    QList<QByteArray> out;
    telemetrySpool::position at = spool.acknowledged();
    while (true) {
        const telemetrySpool::batch b = spool.read(at, 7);
        if (b.records.isEmpty())
            return out;
        out += b.records;
        at = b.end;
    }
}

QString tst_telemetrySpool::lastSegment() const
{
    // Sorted by name, so the last entry is the segment with the highest name; an empty string if
    // there is none.
    const QStringList names = QDir(folder).entryList({ QStringLiteral("*.seg") }, QDir::Files, QDir::Name);
    return names.isEmpty() ? QString() : QDir(folder).filePath(names.last());
}

void tst_telemetrySpool::survivesReopenAndAcknowledgement()
{
    QList<QByteArray> expected;
    {
        auto spool = openSpool();
        for (int i = 0; i < 10; ++i) {
            QVERIFY(spool->append(record(i)));
            expected.append(record(i));
        }
        QCOMPARE(spool->pending(), 10);
        const telemetrySpool::batch first = spool->read(spool->acknowledged(), 4);
        QCOMPARE(first.records, expected.mid(0, 4));
        spool->acknowledge(first);
        QCOMPARE(spool->pending(), 6);
    }
    auto again = openSpool();
    QCOMPARE(again->pending(), 6);
    QCOMPARE(readAll(*again), expected.mid(4));
    // New records follow the old ones, and the acknowledgement does not cover them.
    QVERIFY(again->append(record(10)));
    expected.append(record(10));
    // The first spool on these files must be closed before the third one opens them.
    again.reset();
    auto third = openSpool();
    QCOMPARE(readAll(*third), expected.mid(4));
    QVERIFY(log->texts().filter(QStringLiteral("Telemetry spool")).isEmpty());
}

// Each row does one kind of damage to the last segment: cutBytes removes bytes from its end,
// flipFromEnd changes one bit that many bytes before the end, appended adds bytes behind the last
// whole record.
void tst_telemetrySpool::tornTailIsCutOff_data()
{
    QTest::addColumn<int>("cutBytes");
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<int>("flipFromEnd");
    QTest::newRow("header cut short") << 0 << QByteArray("HS\x05", 3) << 0;
    QTest::newRow("payload cut short") << 10 << QByteArray() << 0;
    // The fifth byte from the end is an x of the padding and turns into y. The length and the JSON
    // stay well formed, so only a check over the content can notice it.
    QTest::newRow("payload bit flipped") << 0 << QByteArray() << 5;
    // The explicit sizes keep the zero bytes, at which a plain C string would end.
    QTest::newRow("garbage after a record") << 0 << QByteArray("\x00\x00\x00\x00zzzz", 8) << 0;
    QTest::newRow("length beyond any record") << 0 << QByteArray("HS\xff\xff\xff\x7f\x00\x00\x00\x00", 10) << 0;
}

void tst_telemetrySpool::tornTailIsCutOff()
{
    QFETCH(int, cutBytes);
    QFETCH(QByteArray, appended);
    QFETCH(int, flipFromEnd);
    {
        auto spool = openSpool();
        for (int i = 0; i < 3; ++i)
            QVERIFY(spool->append(record(i)));
    }
    QFile seg(lastSegment());
    QVERIFY(seg.open(QIODevice::ReadWrite));
    QByteArray bytes = seg.readAll();
    bytes.chop(cutBytes);
    if (flipFromEnd)
        bytes[bytes.size() - flipFromEnd] = char(bytes.at(bytes.size() - flipFromEnd) ^ 0x01);
    bytes += appended;
    QVERIFY(seg.resize(0));
    seg.write(bytes);
    seg.close();

    // Cutting 10 bytes or flipping one near the end hits only the third record, which is then lost
    // as a whole. Appended bytes leave all three intact.
    const bool lastRecordLost = cutBytes > 0 || flipFromEnd > 0;
    auto spool = openSpool();
    QList<QByteArray> expected { record(0), record(1) };
    if (!lastRecordLost)
        expected.append(record(2));
    QCOMPARE(readAll(*spool), expected);
    QCOMPARE(spool->pending(), expected.size());
    QCOMPARE(log->texts().filter(QStringLiteral("damaged or incomplete bytes cut off")).size(), 1);
    // The cut leaves a clean end: a new record is read back after the good ones.
    QVERIFY(spool->append(record(9)));
    spool.reset();
    auto reopened = openSpool();
    expected.append(record(9));
    QCOMPARE(readAll(*reopened), expected);
}

// Without a readable position the spool starts again at the oldest record: the two acknowledged
// records are sent twice rather than any being lost.
void tst_telemetrySpool::damagedAcknowledgementResendsEverything()
{
    {
        auto spool = openSpool();
        for (int i = 0; i < 4; ++i)
            QVERIFY(spool->append(record(i)));
        spool->acknowledge(spool->read(spool->acknowledged(), 2));
    }
    QFile ack(QDir(folder).filePath(QStringLiteral("acknowledged")));
    QVERIFY(ack.open(QIODevice::WriteOnly));
    ack.write("not a position\n");
    ack.close();
    auto spool = openSpool();
    QCOMPARE(readAll(*spool), QList<QByteArray>({ record(0), record(1), record(2), record(3) }));
    QVERIFY(log->contains(QStringLiteral(
        "Telemetry spool acknowledgement is damaged (unreadable content); every spooled record will be sent again")));
}

// Each row gives the content of the acknowledgement file, the index of the first record that must
// be sent again, and a part of the expected log line.
void tst_telemetrySpool::acknowledgementCheckedAgainstSegments_data()
{
    // The six records lie in segment 1; two are acknowledged, so "1 <end of 2>" is right.
    QTest::addColumn<QString>("ack"); // <2> stands for the end of the second record
    QTest::addColumn<int>("firstResent");
    QTest::addColumn<QString>("logged"); // empty: nothing about the acknowledgement

    QTest::newRow("at a record boundary") << "1 <2>" << 2 << QString();
    // Five bytes into the third record: the position moves forward to the end of that record, so
    // sending resumes at index 3 and record 2 counts as acknowledged.
    QTest::newRow("inside a record") << "1 <2>+5" << 3 << "is not at a record boundary; taken from offset";
    QTest::newRow("inside the first header") << "1 3" << 1 << "is not at a record boundary; taken from offset";
    // An offset past the end is taken as the end of the segment: all six records count as
    // acknowledged and none is pending.
    QTest::newRow("beyond the segment's end") << "1 999999" << 6 << "lies beyond the end of its segment";
    // A segment that does not exist says nothing about the records on disk, so all of them are
    // sent again.
    QTest::newRow("segment beyond the last") << "99 0" << 0 << "names segment 99, beyond the last one on disk (1)";
    // The largest quint64 value; adding one to it would give 0, so a check that compares against
    // the next number could be fooled.
    QTest::newRow("segment number wrapped")
        << "18446744073709551615 0" << 0 << "names segment 18446744073709551615, beyond the last one on disk (1)";
}

void tst_telemetrySpool::acknowledgementCheckedAgainstSegments()
{
    QFETCH(QString, ack);
    QFETCH(int, firstResent);
    QFETCH(QString, logged);
    QList<QByteArray> all;
    qint64 secondEnd = 0;
    {
        auto spool = openSpool();
        for (int i = 0; i < 6; ++i) {
            QVERIFY(spool->append(record(i)));
            all.append(record(i));
        }
        const telemetrySpool::batch taken = spool->read(spool->acknowledged(), 2);
        // Segment numbers start at 1, which the rows rely on when they name segment 1.
        QCOMPARE(taken.end.segment, quint64(1));
        secondEnd = taken.end.offset;
        spool->acknowledge(taken);
    }
    const QStringList parts = ack.split(QLatin1Char(' '));
    QString offset = parts.at(1);
    // Puts the measured end of the second record in place of the mark and adds what follows it:
    // "<2>+5" becomes secondEnd + 5.
    if (offset.startsWith(QLatin1String("<2>")))
        offset = QString::number(secondEnd + offset.mid(3).toLongLong());
    QVERIFY(safeFile::write(
        QDir(folder).filePath(QStringLiteral("acknowledged")), (parts.at(0) + QLatin1Char(' ') + offset).toUtf8()));

    auto spool = openSpool();
    QCOMPARE(spool->pending(), 6 - firstResent);
    QCOMPARE(readAll(*spool), all.mid(firstResent));
    const QStringList lines = log->texts().filter(QStringLiteral("Telemetry spool acknowledgement"));
    if (logged.isEmpty()) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(logged), qPrintable(lines.first()));
    }
    // The drain goes on from there, and the mended acknowledgement holds at the next start.
    spool->acknowledge(spool->read(spool->acknowledged(), 1));
    QVERIFY(spool->append(record(6)));
    all.append(record(6));
    spool.reset();
    // Drops the lines of the first opening, so that the check at the end sees only those of the
    // next one.
    log->clear();
    auto again = openSpool();
    // One more record was acknowledged, so reading resumes at firstResent + 1. With firstResent at
    // 6 there was nothing to acknowledge, and the new record at index 6 must still come; hence the
    // limit of 6.
    QCOMPARE(readAll(*again), all.mid(qMin(firstResent + 1, 6)));
    QVERIFY(log->texts().filter(QStringLiteral("Telemetry spool acknowledgement")).isEmpty());
}

void tst_telemetrySpool::acknowledgementWithoutSegmentsIsReset()
{
    // Left behind with its segments gone: the reset must reach the disk, or the
    // next start takes the old position over the new segment's records.
    QVERIFY(QDir().mkpath(folder));
    // Offset 31 lies within the first record's 117 bytes. If this position survived, it would be
    // moved to the end of that record, and record 0 would never be sent.
    QVERIFY(safeFile::write(QDir(folder).filePath(QStringLiteral("acknowledged")), "1 31\n"));
    {
        auto spool = openSpool();
        QCOMPARE(spool->pending(), 0);
        QVERIFY(spool->append(record(0)));
    }
    auto again = openSpool();
    QCOMPARE(again->pending(), 1);
    QCOMPARE(readAll(*again), QList<QByteArray> { record(0) });
}

// Appends far more than fits and checks the bound after every single append, with bytesOnDisk()
// compared to the real file sizes. Space is freed by whole segments, so drops come in steps of a
// full segment's records.
void tst_telemetrySpool::boundDropsOldestAndCounts()
{
    // 8 KiB in 4 KiB segments.
    const qint64 cap = 8192;
    auto spool = openSpool(cap);
    QSignalSpy dropped(spool.get(), &telemetrySpool::recordsDropped);
    QVERIFY(dropped.isValid());
    const int total = 300;
    for (int i = 0; i < total; ++i) {
        QVERIFY(spool->append(record(i)));
        QVERIFY(spool->bytesOnDisk() <= cap);
        qint64 onDisk = 0;
        for (const QFileInfo &f : QDir(folder).entryInfoList({ QStringLiteral("*.seg") }, QDir::Files))
            onDisk += f.size();
        QCOMPARE(onDisk, spool->bytesOnDisk());
        // Moves the clock past the log interval between two drops; otherwise only the first drop
        // would get a line.
        if (i == 150)
            clockMs += telemetrySpool::dropLogIntervalMs;
    }
    const QList<QByteArray> kept = readAll(*spool);
    // Every record is either still readable or counted as dropped; none may vanish uncounted.
    QCOMPARE(quint64(kept.size()) + spool->dropped(), quint64(total));
    QCOMPARE(kept.last(), record(total - 1));
    // The oldest went first: what is kept is the newest run of records.
    QCOMPARE(kept.first(), record(total - kept.size()));
    // The signal carries the running total, not the number of records in that one drop.
    QCOMPARE(dropped.last().at(0).toULongLong(), spool->dropped());

    // One line at the first drop, then one for all drops of the following hour.
    const QStringList lines = log->texts().filter(QStringLiteral("Telemetry spool full"));
    QCOMPARE(lines.size(), 2);
    // Each record takes 10 bytes on top of its payload: 4096 / (10 + 107) = 35 records, or 4095
    // bytes, to a segment.
    const int segmentRecords = 4096 / (10 + record(0).size());
    QCOMPARE(lines.first(), QStringLiteral("Telemetry spool full: %1 oldest records dropped").arg(segmentRecords));
    quint64 logged = 0;
    for (const QString &line : lines)
        logged += line.section(QLatin1Char(' '), 3, 3).toULongLong();
    // Drops after the second line have not been logged yet, so the logged sum may stay below the
    // total.
    QVERIFY(logged <= spool->dropped());
    QVERIFY(logged > quint64(segmentRecords));
}

// A read stops at the end of a segment even when more was asked for: 60 records lie as 35 and 25,
// and a read of up to 100 returns 35, then the other 25.
void tst_telemetrySpool::batchesStayInOneSegment()
{
    auto spool = openSpool(8192);
    for (int i = 0; i < 60; ++i)
        QVERIFY(spool->append(record(i)));
    const int segmentRecords = 4096 / (10 + record(0).size());
    const telemetrySpool::batch first = spool->read(spool->acknowledged(), 100);
    QCOMPARE(first.records.size(), segmentRecords);
    spool->acknowledge(first);
    // The full segment behind the acknowledgement is gone at once.
    QCOMPARE(QDir(folder).entryList({ QStringLiteral("*.seg") }, QDir::Files).size(), 1);
    QCOMPARE(spool->pending(), 60 - segmentRecords);
    const telemetrySpool::batch second = spool->read(spool->acknowledged(), 100);
    QCOMPARE(second.records.first(), record(segmentRecords));
    QCOMPARE(second.records.last(), record(59));
}

void tst_telemetrySpool::unusableFolderRefusesAppends()
{
    // A plain file where the folder should be makes creating the folder fail.
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto spool = std::make_unique<telemetrySpool>(folder, 8192, debug.get());
    QVERIFY(!spool->open());
    // A spool that could not be opened refuses the record and tells the caller so through the
    // return value.
    QVERIFY(!spool->append(record(0)));
    QVERIFY(log->contains(QStringLiteral("Telemetry spool %1 cannot be created").arg(folder)));
}

void tst_telemetrySpool::failingMediumForAnHourLogsAHandful_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("kind");
    QTest::newRow("medium full") << true << "Telemetry spool write failed: No space left on device"
                                 << "Telemetry spool writes failing";
    QTest::newRow("syncs fail") << false << "Telemetry spool sync failed: Input/output error"
                                << "Telemetry spool syncs failing";
}

void tst_telemetrySpool::failingMediumForAnHourLogsAHandful()
{
    QFETCH(bool, full);
    QFETCH(QString, first);
    QFETCH(QString, kind);
    auto spool = openSpool();
    // One good append and sync first, so the faults meet a spool that is already in use.
    QVERIFY(spool->append(record(0)));
    spool->sync();
    failingMedium medium;
    // The replacement applies to the spool opened before it as well; its next write or sync goes
    // through medium.
    fileSystem::replace(&medium);
    medium.full = full;
    medium.failingSyncs = !full;
    // A record every 30 s for an hour, each written (or not) and synced.
    for (int i = 1; i <= 121; ++i) {
        // The first failure is at 30 s and the last at 3630 s, exactly an hour later, which gives
        // "120 more times". The first good round at 3660 s ends the fault after 3630 s.
        clockMs = qint64(i) * 30000;
        // On a full medium the append itself fails. With failing syncs the record is still
        // accepted, and the fault shows only in the log.
        QCOMPARE(spool->append(record(i)), !full);
        spool->sync();
    }
    medium.full = false;
    medium.failingSyncs = false;
    clockMs += 30000;
    QVERIFY(spool->append(record(200)));
    spool->sync();
    // medium is a local declared after spool and so is destroyed first; it has to be taken out of
    // use before that.
    fileSystem::replace(nullptr);

    const QStringList lines = log->texts();
    QVERIFY2(lines.size() <= 3,
        qPrintable(QStringLiteral("%1 lines: %2").arg(lines.size()).arg(lines.mid(0, 5).join(" | "))));
    // The first line quotes the system's error text, while the later ones use the general wording
    // in kind. value() gives an empty string for a missing line, so a short log fails the
    // comparison instead of reading out of range.
    QCOMPARE(lines.value(0), first);
    QCOMPARE(lines.value(1), kind + QStringLiteral(" - 120 more times in the last hour"));
    QCOMPARE(lines.value(2), kind + QStringLiteral(" - back after 3630 s"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_telemetrySpool)
#include "tst_telemetrySpool.moc"
