// The telemetry spool on any folder a power cut or damage could leave: opening it
// never fails hard, the drain always reaches the end, and the counts agree with
// what is read and what is on disk.
#include <QDir>
#include <QFileInfo>

#include "debugComponent.h"
#include "fuzzSupport.h"
#include "telemetrySpool.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzSupport::initialise(argc, argv);
    return 0;
}

namespace
{

qint64 segmentBytes(const QString &folder)
{
    qint64 total = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList({ QStringLiteral("*.seg") }, QDir::Files))
        total += f.size();
    return total;
}

// Every record from the acknowledgement on, acknowledging as a server would.
int drain(telemetrySpool &spool)
{
    int taken = 0;
    // Each batch takes at least one record, so the pending count bounds the passes.
    for (int pass = 0, passes = spool.pending() + 1; pass <= passes; ++pass) {
        const telemetrySpool::batch b = spool.read(spool.acknowledged(), 7);
        if (b.records.isEmpty())
            return taken;
        taken += b.records.size();
        spool.acknowledge(b);
    }
    fuzzSupport::require(false, "the drain reaches the end");
    return taken;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The input is the folder: "acknowledged", then up to three segments, split at byte 0x1e.
    const QString folder = fuzzSupport::scratchFolder();
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\x1e');
    fuzzSupport::writeFile(QDir(folder).filePath(QStringLiteral("acknowledged")), parts.value(0));
    for (int i = 1; i < parts.size() && i <= 3; ++i) {
        const QString name = QStringLiteral("%1.seg").arg(quint64(i), 16, 16, QLatin1Char('0'));
        fuzzSupport::writeFile(QDir(folder).filePath(name), parts.at(i));
    }
    debugComponent debug;
    {
        telemetrySpool spool(folder, 64 * 1024, &debug);
        FUZZ_REQUIRE(spool.open());
        FUZZ_REQUIRE(spool.bytesOnDisk() == segmentBytes(folder));
        const int pending = spool.pending();
        FUZZ_REQUIRE(pending >= 0);
        FUZZ_REQUIRE(drain(spool) == pending);
        FUZZ_REQUIRE(spool.pending() == 0);
        FUZZ_REQUIRE(spool.append(QByteArrayLiteral("{\"ts\":1,\"values\":{}}")));
    }
    // What was left is exactly the one new record.
    telemetrySpool again(folder, 64 * 1024, &debug);
    FUZZ_REQUIRE(again.open());
    FUZZ_REQUIRE(again.pending() == 1);
    FUZZ_REQUIRE(drain(again) == 1);
    return 0;
}
