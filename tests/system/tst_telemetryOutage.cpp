#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "debugComponent.h"
#include "systemProcess.h"
#include "telemetrySpool.h"

namespace
{

const QString token = QStringLiteral("proofToken");
// The kernel's route table with a default route over loopback.
const QByteArray defaultRoute("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                              "lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QByteArray normalised(const QJsonObject &record)
{
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM").
qint64 memoryKiB(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// For the programs under test: a small quarantine, so the sanitizer's own hoard
// does not hide the program's memory, and the quick unwinder, since a full unwind
// at every allocation would make them the slowest part of the run. Their leaks are
// checked by the house scenarios, which run the same sampler; the quick stacks
// here would not match the suppressions.
QString quickSanitizer()
{
    return qEnvironmentVariable("ASAN_OPTIONS")
        + QStringLiteral(":detect_leaks=0:fast_unwind_on_malloc=1:quarantine_size_mb=8");
}

} // namespace

// The whole program through outages of the telemetry server: killed while the
// server is away, stopped dead at each step of spooling and draining, and
// brought back, with the loopback receiver counting what arrives.
class tst_telemetryOutage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void crashAtEachStep_data();
    void crashAtEachStep();
    void outageWithTwoKills();
    void damagedRecordIsNotSent();
    void refusingServerIsLeftAlone();

private:
    void startReceiver(const QStringList &options = QStringList());
    void setReceiver(bool up);
    bool writeConfig(int periodMs, int batchSize);
    std::unique_ptr<systemProcess> startController(const QString &crashAt = QString());
    // What the spool holds now, oldest first (read only while no controller runs).
    QList<QByteArray> spooled();
    qint64 spoolBytes() const;
    // Every record the receiver took: from batches and from single uploads.
    void received(QList<QByteArray> *fromBatches, QList<QByteArray> *live);
    // Waits until the receiver has taken `records` from batches.
    bool waitForBatches(int records, int ms);
    // Runs the controller for `ms`, tracking the spool's size on disk and the memory.
    void runFor(systemProcess &controller, int ms);
    // A backlog from a first run while the server is away, stopped by SIGTERM:
    // more than two batches of `batchSize` records in `backlog`, the run's exit
    // code in `exitCode`.
    void spoolBacklog(int batchSize, QList<QByteArray> *backlog, int *exitCode);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<systemProcess> receiver;
    int parsedLines = 0;
    QList<QByteArray> batchRecords;
    QList<QByteArray> liveRecords;
    quint16 port = 0;
    qint64 spoolCap = 0;
    qint64 largestSpool = 0;
    QList<qint64> rssKiB;
};

void tst_telemetryOutage::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // A default route whatever the machine has: only the receiver decides.
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("sysroot/proc/net")));
    QVERIFY(writeFile(dir->filePath(QStringLiteral("sysroot/proc/net/route")), defaultRoute));
    largestSpool = 0;
    rssKiB.clear();
    startReceiver();
}

void tst_telemetryOutage::cleanup()
{
    receiver.reset();
    dir.reset();
}

void tst_telemetryOutage::startReceiver(const QStringList &options)
{
    receiver = std::make_unique<systemProcess>(QStringLiteral(RECEIVER_BIN));
    receiver->setEnvironment(QStringLiteral("ASAN_OPTIONS"), quickSanitizer());
    parsedLines = 0;
    batchRecords.clear();
    liveRecords.clear();
    QVERIFY(receiver->start(QStringList({ QStringLiteral("--token"), token }) + options));
    QTRY_VERIFY_WITH_TIMEOUT(!receiver->lines().isEmpty(), 10000);
    const QString first = receiver->lines().first();
    QVERIFY2(first.startsWith(QLatin1String("Listening on 127.0.0.1:")), qPrintable(first));
    port = quint16(first.section(QLatin1Char(':'), 1).toUInt());
}

void tst_telemetryOutage::setReceiver(bool up)
{
    const int before = receiver->lines().size();
    receiver->write(up ? "start\n" : "stop\n");
    QTRY_VERIFY_WITH_TIMEOUT(receiver->lines().size() > before, 10000);
}

bool tst_telemetryOutage::writeConfig(int periodMs, int batchSize)
{
    spoolCap = 4 * 1024 * 1024;
    return writeFile(dir->filePath(QStringLiteral("config.xml")),
        QStringLiteral("<telemetrydevice><sampler type=\"thingsboardjson\"><period>%1</period>"
                       "<uri>http://127.0.0.1:%2/api/v1/$APIKEY/telemetry</uri><apikey>%3</apikey>"
                       "<spoolmax>4</spoolmax><batchsize>%4</batchsize>"
                       "<key>networkMessagesRemaining</key><key>telemetryDropped</key></sampler></telemetrydevice>")
            .arg(periodMs)
            .arg(port)
            .arg(token)
            .arg(batchSize)
            .toUtf8());
}

std::unique_ptr<systemProcess> tst_telemetryOutage::startController(const QString &crashAt)
{
    auto controller = std::make_unique<systemProcess>(QStringLiteral(HESTAVAR_BIN));
    controller->setWorkingDirectory(dir->path());
    controller->setEnvironment(QStringLiteral("HESTAVAR_STATE_DIR"), dir->filePath(QStringLiteral("state")));
    controller->setEnvironment(QStringLiteral("HESTAVAR_UPLOAD_DIR"), dir->filePath(QStringLiteral("upload")));
    controller->setEnvironment(QStringLiteral("HESTAVAR_SYSROOT"), dir->filePath(QStringLiteral("sysroot")));
    controller->setEnvironment(QStringLiteral("ASAN_OPTIONS"), quickSanitizer());
    if (!crashAt.isEmpty())
        controller->setEnvironment(QStringLiteral("HESTAVAR_CRASH_AT"), crashAt);
    if (!controller->start({ QStringLiteral("-c"), dir->path() + QLatin1Char('/') }))
        return nullptr;
    return controller;
}

QList<QByteArray> tst_telemetryOutage::spooled()
{
    const QStringList folders
        = QDir(dir->filePath(QStringLiteral("state"))).entryList({ QStringLiteral("telemetry-*") }, QDir::Dirs);
    if (folders.size() != 1)
        return {};
    debugComponent debug;
    telemetrySpool spool(QDir(dir->filePath(QStringLiteral("state"))).filePath(folders.first()), spoolCap, &debug);
    QList<QByteArray> out;
    if (!spool.open())
        return out;
    telemetrySpool::position at = spool.acknowledged();
    while (true) {
        const telemetrySpool::batch b = spool.read(at, 1000);
        if (b.records.isEmpty())
            return out;
        for (const QByteArray &record : b.records)
            out.append(normalised(QJsonDocument::fromJson(record).object()));
        at = b.end;
    }
}

qint64 tst_telemetryOutage::spoolBytes() const
{
    qint64 total = 0;
    const QDir state(dir->filePath(QStringLiteral("state")));
    for (const QString &folder : state.entryList({ QStringLiteral("telemetry-*") }, QDir::Dirs)) {
        for (const QFileInfo &f : QDir(state.filePath(folder)).entryInfoList({ QStringLiteral("*.seg") }, QDir::Files))
            total += f.size();
    }
    return total;
}

void tst_telemetryOutage::received(QList<QByteArray> *fromBatches, QList<QByteArray> *live)
{
    // Only the lines that are new since the last call are parsed.
    const QStringList lines = receiver->lines();
    for (; parsedLines < lines.size(); ++parsedLines) {
        const QJsonDocument doc = QJsonDocument::fromJson(lines.at(parsedLines).toUtf8());
        if (doc.isArray()) {
            for (const QJsonValue &record : doc.array())
                batchRecords.append(normalised(record.toObject()));
        } else if (doc.isObject()) {
            liveRecords.append(normalised(doc.object()));
        }
    }
    *fromBatches = batchRecords;
    *live = liveRecords;
}

bool tst_telemetryOutage::waitForBatches(int records, int ms)
{
    QList<QByteArray> batches;
    QList<QByteArray> live;
    return QTest::qWaitFor(
        [&]() {
            received(&batches, &live);
            return batches.size() >= records;
        },
        ms);
}

void tst_telemetryOutage::runFor(systemProcess &controller, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QTest::qWait(50);
        controller.lines(); // keeps its output pipe drained
        largestSpool = qMax(largestSpool, spoolBytes());
    }
    rssKiB.append(memoryKiB(controller.processId(), "VmRSS"));
}

void tst_telemetryOutage::spoolBacklog(int batchSize, QList<QByteArray> *backlog, int *exitCode)
{
    setReceiver(false);
    auto first = startController();
    QVERIFY(first);
    runFor(*first, 1500);
    QVERIFY(first->terminate(20000, exitCode));
    *backlog = spooled();
    QVERIFY2(backlog->size() > 2 * batchSize, qPrintable(QString::number(backlog->size())));
}

void tst_telemetryOutage::crashAtEachStep_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<bool>("firstBatchTwice");
    QTest::newRow("after append") << "append" << false << false;
    QTest::newRow("after fsync") << "fsync" << false << false;
    QTest::newRow("after the answer") << "answer" << true << true;
    QTest::newRow("after removal") << "removal" << true << false;
}

void tst_telemetryOutage::crashAtEachStep()
{
    QFETCH(QString, step);
    QFETCH(bool, serverUp);
    QFETCH(bool, firstBatchTwice);
    const int batchSize = 5;
    QVERIFY(writeConfig(20, batchSize));

    // A backlog from a first run while the server is away, stopped in order.
    QList<QByteArray> backlog;
    int exitCode = -1;
    spoolBacklog(batchSize, &backlog, &exitCode);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(exitCode, 0);

    // The second run dies at the step.
    setReceiver(serverUp);
    auto second = startController(step);
    QVERIFY(second);
    QVERIFY(second->waitForFinished(20000, &exitCode));
    QCOMPARE(exitCode, 86);
    const QList<QByteArray> left = spooled();
    if (serverUp)
        QVERIFY(waitForBatches(batchSize, 10000));
    QList<QByteArray> batches;
    QList<QByteArray> live;
    received(&batches, &live);
    // Written is kept: after append or fsync the spool has grown by the record that
    // failed; after the answer nothing was removed; after removal one batch was.
    // (Samples taken before the run's first route check are spooled behind them.)
    if (serverUp) {
        QCOMPARE(batches, backlog.mid(0, batchSize));
        const QList<QByteArray> kept = firstBatchTwice ? backlog : backlog.mid(batchSize);
        QCOMPARE(left.mid(0, kept.size()), kept);
    } else {
        QVERIFY(batches.isEmpty());
        QCOMPARE(left.mid(0, backlog.size()), backlog);
        QVERIFY(left.size() > backlog.size());
    }

    // The third run, with the server there, sends what is left, exactly once.
    if (!serverUp)
        setReceiver(true);
    auto third = startController();
    QVERIFY(third);
    QVERIFY(waitForBatches(batches.size() + left.size(), 30000));
    runFor(*third, 500);
    QVERIFY(third->terminate(20000, &exitCode));
    batches.clear();
    live.clear();
    received(&batches, &live);
    const QList<QByteArray> expected = serverUp ? backlog.mid(0, batchSize) + left : QList<QByteArray>(left);
    QCOMPARE(batches.mid(0, expected.size()), expected);
    QCOMPARE(spooled(), QList<QByteArray>());
    if (firstBatchTwice)
        QCOMPARE(batches.mid(0, 2 * batchSize), backlog.mid(0, batchSize) + backlog.mid(0, batchSize));
}

// A record damaged on the medium after it was spooled (a flipped byte inside a
// value) must never reach the server: the spool's checksum refuses it, and the
// records around it still go.
void tst_telemetryOutage::damagedRecordIsNotSent()
{
    const int batchSize = 5;
    QVERIFY(writeConfig(20, batchSize));
    QList<QByteArray> backlog;
    int exitCode = -1;
    spoolBacklog(batchSize, &backlog, &exitCode);
    if (QTest::currentTestFailed())
        return;

    // One digit of the first segment's third value changed: the JSON still reads.
    const QDir state(dir->filePath(QStringLiteral("state")));
    const QString folder = state.entryList({ QStringLiteral("telemetry-*") }, QDir::Dirs).value(0);
    const QStringList segments
        = QDir(state.filePath(folder)).entryList({ QStringLiteral("*.seg") }, QDir::Files, QDir::Name);
    QVERIFY(!segments.isEmpty());
    QFile segment(QDir(state.filePath(folder)).filePath(segments.first()));
    QVERIFY(segment.open(QIODevice::ReadWrite));
    QByteArray bytes = segment.readAll();
    int at = -1;
    for (int n = 0; n < 3; ++n)
        at = bytes.indexOf("\"networkMessagesRemaining\":", at + 1);
    QVERIFY(at >= 0);
    at += int(qstrlen("\"networkMessagesRemaining\":"));
    QVERIFY(bytes.at(at) >= '0' && bytes.at(at) <= '9');
    bytes[at] = bytes.at(at) == '9' ? '8' : char(bytes.at(at) + 1);
    QVERIFY(segment.seek(0) && segment.write(bytes) == bytes.size());
    segment.close();

    // The record as the damage made it, if it were sent.
    QByteArray damaged = backlog.at(2);
    const int digit = damaged.indexOf("\"networkMessagesRemaining\":") + int(qstrlen("\"networkMessagesRemaining\":"));
    QVERIFY(digit > 0 && damaged.at(digit) >= '0' && damaged.at(digit) <= '9');
    damaged[digit] = damaged.at(digit) == '9' ? '8' : char(damaged.at(digit) + 1);

    setReceiver(true);
    auto second = startController();
    QVERIFY(second);
    QVERIFY(waitForBatches(2, 30000));
    runFor(*second, 3000);
    QVERIFY(second->terminate(20000, &exitCode));
    QList<QByteArray> batches;
    QList<QByteArray> live;
    received(&batches, &live);
    QCOMPARE(batches.mid(0, 2), backlog.mid(0, 2));
    QVERIFY2(!batches.contains(damaged), damaged.constData());
    QVERIFY(!batches.contains(backlog.at(2)));
}

void tst_telemetryOutage::outageWithTwoKills()
{
    // A sample every millisecond: a day at one per five seconds in about twenty seconds.
    QVERIFY(writeConfig(1, 100));
    setReceiver(false);
    QList<QByteArray> beforeKill;
    for (int run = 0; run < 2; ++run) {
        auto controller = startController();
        QVERIFY(controller);
        runFor(*controller, 2000);
        runFor(*controller, 6000);
        int exitCode = -1;
        controller->terminate(20000, &exitCode, SIGKILL);
        const QList<QByteArray> now = spooled();
        // Nothing written before a kill is lost by it.
        QCOMPARE(now.mid(0, beforeKill.size()), beforeKill);
        beforeKill = now;
    }
    qInfo("spooled during the outage: %d records; spool at most %lld bytes (cap %lld); controller RSS %s KiB",
        int(beforeKill.size()), largestSpool, spoolCap,
        qPrintable(QStringList({ QString::number(rssKiB.value(0)), QString::number(rssKiB.value(1)),
                                   QString::number(rssKiB.value(2)), QString::number(rssKiB.value(3)) })
                .join(QStringLiteral(" / "))));
    QVERIFY2(beforeKill.size() >= 5000, qPrintable(QString::number(beforeKill.size())));
    QVERIFY(largestSpool <= spoolCap);
    // Memory does not follow the backlog: six more seconds of spooling (several
    // thousand records, about a megabyte on disk) leave the resident size flat.
    QVERIFY2(rssKiB.at(3) - rssKiB.at(2) < 16 * 1024, "memory grew with the backlog");

    // The server returns; a slower period for the last run so the drain is what is measured.
    setReceiver(true);
    QVERIFY(writeConfig(200, 100));
    auto controller = startController();
    QVERIFY(controller);
    QElapsedTimer drainClock;
    drainClock.start();
    QVERIFY(waitForBatches(beforeKill.size(), 45000));
    const qint64 drainMs = drainClock.elapsed();
    runFor(*controller, 500);
    const qint64 peakKiB = memoryKiB(controller->processId(), "VmHWM");
    int exitCode = -1;
    QVERIFY(controller->terminate(20000, &exitCode));
    QCOMPARE(exitCode, 0);

    QList<QByteArray> batches;
    QList<QByteArray> live;
    received(&batches, &live);
    qInfo("drained %d records in %lld ms; peak RSS while draining %lld KiB; live uploads meanwhile %d",
        int(beforeKill.size()), drainMs, peakKiB, int(live.size()));
    // Every record from before the kills, exactly once and in order: the first
    // batches are exactly the spool, and all that follows was taken by the last run.
    QCOMPARE(batches.mid(0, beforeKill.size()), beforeKill);
    const auto tsOf = [](const QByteArray &record) {
        return QJsonDocument::fromJson(record).object().value(QStringLiteral("ts")).toVariant().toLongLong();
    };
    const qint64 lastBeforeKill = tsOf(beforeKill.last());
    for (const QByteArray &record : batches.mid(beforeKill.size()) + live)
        QVERIFY2(tsOf(record) > lastBeforeKill, record.constData());
    QCOMPARE(spooled(), QList<QByteArray>());
    QVERIFY(largestSpool <= spoolCap);
}

void tst_telemetryOutage::refusingServerIsLeftAlone()
{
    // A revoked token: once refused, the server is not asked again within the
    // pause, nothing piles up in memory or in the upload folder, and the alarm shows.
    startReceiver({ QStringLiteral("--status"), QStringLiteral("401") });
    QVERIFY(writeConfig(20, 100));
    auto controller = startController();
    QVERIFY(controller);
    QVERIFY(controller->waitForMessage(QStringLiteral("Alarm raised - Telemetry refused (HTTP 401)")));
    runFor(*controller, 3000);
    const QStringList lines = controller->lines();
    const int sent = QString::fromLatin1(receiver->errors()).count(QStringLiteral("Refused a request with status 401"));
    QVERIFY2(sent >= 1 && sent <= 10, qPrintable(QString::number(sent)));
    QCOMPARE(lines.filter(QStringLiteral("uploads pause for 60 s")).size(), 1);
    QVERIFY(QDir(dir->filePath(QStringLiteral("upload"))).entryList(QDir::Files).isEmpty());
    int exitCode = -1;
    QVERIFY(controller->terminate(20000, &exitCode));
    QVERIFY2(spooled().size() >= 100, qPrintable(QString::number(spooled().size())));
}

QTEST_GUILESS_MAIN(tst_telemetryOutage)
#include "tst_telemetryOutage.moc"
