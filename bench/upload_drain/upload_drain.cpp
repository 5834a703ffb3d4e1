// Drain rate of a telemetry backlog: a spool of records left by an outage is
// sent to the loopback telemetry receiver through the real uploader, network
// worker and curl, once in batches of each size given (1 is the old one upload
// per record). The clock runs from the uploader's start until the receiver has
// every record and the spool is empty. Bounded by a timeout.
//
//   upload_drain [records] [batch size...]      (defaults 2000, then 1 and 100)

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <sys/resource.h>

#include "datastore.h"
#include "debugComponent.h"
#include "iotHttpPost.h"
#include "netActionInfo.h"
#include "network.h"
#include "telemetryReceiver.h"
#include "telemetrySpool.h"

namespace
{

long maxRssKiB(int who)
{
    struct rusage usage = {};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

int recordsIn(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    return doc.isArray() ? doc.array().size() : 1;
}

struct result {
    bool drained;
    double seconds;
    int posts;
};

std::unique_ptr<iotHttpPost> makeUploader(datastore *store, const QString &uri, int batchSize)
{
    QDomDocument doc;
    // No key has a value: every period only tries the backlog, no live record competes.
    doc.setContent(QStringLiteral("<sampler type=\"thingsboardjson\"><period>50</period><uri>%1</uri>"
                                  "<apikey>benchToken</apikey><batchsize>%2</batchsize><key>absent</key></sampler>")
            .arg(uri)
            .arg(batchSize));
    auto uploader = std::make_unique<iotHttpPost>(store);
    uploader->configure(doc.documentElement());
    return uploader;
}

result drain(network &worker, const QString &stateDir, int records, int batchSize)
{
    QDir(stateDir).removeRecursively();
    telemetryReceiver receiver("benchToken");
    receiver.listen();
    const QString uri = QStringLiteral("http://127.0.0.1:%1/api/v1/$APIKEY/telemetry").arg(receiver.port());
    datastore store;

    // Where the uploader keeps its spool, then the backlog written there.
    QString folder;
    {
        auto probe = makeUploader(&store, uri, batchSize);
        probe->start();
        folder = probe->spool()->directory();
    }
    {
        debugComponent debug;
        telemetrySpool spool(folder, qint64(64) << 20, &debug);
        spool.open();
        for (int i = 0; i < records; ++i) {
            spool.append(QStringLiteral("{\"ts\":%1,\"values\":{\"roomTemp\":21.5,\"pumpOn\":1,\"seq\":%2}}")
                    .arg(1700000000000LL + i)
                    .arg(i)
                    .toLatin1());
        }
    }

    auto uploader = makeUploader(&store, uri, batchSize);
    QObject::connect(uploader.get(), &iotHttpPost::networkAction, &worker, &network::actionRequest);
    QObject::connect(&worker, &network::actionOutcome, uploader.get(), &iotHttpPost::actionOutcome);
    int arrived = 0;
    QObject::connect(&receiver, &telemetryReceiver::bodyAccepted,
        [&arrived](const QByteArray &body) { arrived += recordsIn(body); });
    QElapsedTimer clock;
    clock.start();
    uploader->start();
    // A real event loop: QTest's waits sleep between rounds, which would add
    // their pauses to every exchange with the receiver in this process.
    QEventLoop loop;
    QTimer check;
    bool drained = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&]() {
        drained = uploader->spool()->pending() == 0 && arrived >= records;
        if (drained || clock.elapsed() > 30 * 60 * 1000)
            loop.quit();
    });
    check.start(5);
    loop.exec();
    return { drained, clock.nsecsElapsed() / 1e9, int(receiver.bodies().size()) };
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<netActionInfo>("netActionInfo");
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    QList<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.append(QByteArray(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = { 1, 100 };

    QTemporaryDir tmp;
    // A default route over loopback, whatever the machine has.
    if (!tmp.isValid() || !QDir(tmp.path()).mkpath(QStringLiteral("proc/net"))
        || !writeFile(tmp.filePath(QStringLiteral("proc/net/route")),
            "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
            "lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\t0\t0\t0\n")) {
        std::fprintf(stderr, "cannot prepare %s\n", qPrintable(tmp.path()));
        return 1;
    }
    qputenv("HESTAVAR_SYSROOT", QFile::encodeName(tmp.path()));
    const QString stateDir = tmp.filePath(QStringLiteral("state"));
    qputenv("HESTAVAR_STATE_DIR", QFile::encodeName(stateDir));

    network worker;
    worker.setIntervals(100, 1000, 60000);
    worker.setUploadDirectory(tmp.filePath(QStringLiteral("upload")));
    worker.start();
    if (!QTest::qWaitFor([&]() { return worker.isAccessible(); }, 10000)) {
        std::fprintf(stderr, "no default route in %s/proc/net/route\n", qPrintable(tmp.path()));
        return 1;
    }

    std::printf("upload_drain: a spooled backlog of %d records, loopback receiver, real curl\n", records);
    bool all = true;
    for (const int size : qAsConst(sizes)) {
        const result r = drain(worker, stateDir, records, size);
        all = all && r.drained;
        std::printf("  batch %4d: %s in %.2f s, %.0f records/s, %d POSTs (%.0f POSTs/s)\n", size,
            r.drained ? "drained" : "NOT drained", r.seconds, records / r.seconds, r.posts, r.posts / r.seconds);
        std::fflush(stdout);
    }
    std::printf("  peak RSS:   %ld KiB (receiver's stored bodies included)\n", maxRssKiB(RUSAGE_SELF));
    return all ? 0 : 1;
}
