// Time and peak memory to drain a backlog of queued uploads into the loopback
// telemetry receiver with the real curl. The backlog builds up while a stand-in
// "ip" reports no default route; then the route appears and the clock runs until
// the receiver has every body and the queue is empty. Bounded by a timeout.
//
//   upload_drain [uploads] [transfers at once]      (defaults 10000 and the worker's standard)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/resource.h>

#include "netActionInfo.h"
#include "network.h"
#include "telemetryReceiver.h"

namespace
{

long maxRssKiB(int who)
{
    struct rusage usage = {};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

bool writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return false;
    f.close();
    return !executable || f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int uploads = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int transfers = argc > 2 ? QByteArray(argv[2]).toInt() : network::maxTransfers;

    QTemporaryDir tmp;
    const QString routes = tmp.filePath(QStringLiteral("routes"));
    if (!tmp.isValid() || !QDir(tmp.path()).mkdir(QStringLiteral("bin"))
        || !writeFile(
            tmp.filePath(QStringLiteral("bin/ip")), QStringLiteral("#!/bin/sh\ncat '%1'\n").arg(routes).toUtf8(), true)
        || !writeFile(routes, "10.0.0.0/24 dev eth0\n")) {
        std::fprintf(stderr, "cannot prepare %s\n", qPrintable(tmp.path()));
        return 1;
    }
    qputenv("PATH", QFile::encodeName(tmp.filePath(QStringLiteral("bin"))) + ':' + qgetenv("PATH"));

    telemetryReceiver receiver("benchToken");
    if (!receiver.listen()) {
        std::fprintf(stderr, "receiver: %s\n", qPrintable(receiver.errorString()));
        return 1;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/api/v1/benchToken/telemetry").arg(receiver.port());

    network worker;
    worker.setIntervals(100, 1000, 60000);
    worker.setMaxTransfers(transfers);
    worker.setUploadDirectory(tmp.filePath(QStringLiteral("upload")));
    worker.start();
    QTest::qWait(300);

    const long rssBefore = maxRssKiB(RUSAGE_SELF);
    for (int i = 0; i < uploads; ++i) {
        netActionInfo action;
        action.requestType = QStringLiteral("post");
        action.dataType = QStringLiteral("application/json");
        action.URI = url;
        action.msgData = QStringLiteral("{\"ts\":%1,\"values\":{\"roomTemp\":21.5,\"pumpOn\":1,\"seq\":%2}}")
                             .arg(1700000000000LL + i)
                             .arg(i)
                             .toLatin1();
        worker.actionRequest(action);
    }
    const long rssQueued = maxRssKiB(RUSAGE_SELF);

    writeFile(routes, "default via 10.0.0.1 dev eth0\n");
    QElapsedTimer t;
    t.start();
    const bool drained = QTest::qWaitFor(
        [&]() { return receiver.bodies().size() >= uploads && worker.queueLength() == 0; }, 30 * 60 * 1000);
    const double seconds = t.nsecsElapsed() / 1e9;

    std::printf(
        "upload_drain: %d queued uploads, %d transfers at once, loopback receiver, real curl\n", uploads, transfers);
    std::printf("  drained:            %s (%d received, %d refused, %d still queued)\n", drained ? "yes" : "NO",
        int(receiver.bodies().size()), receiver.refusedCount(), worker.queueLength());
    std::printf("  time:               %.1f s (%.0f uploads/s)\n", seconds, uploads / seconds);
    std::printf("  peak RSS before:    %ld KiB\n", rssBefore);
    std::printf("  peak RSS queued:    %ld KiB (+%ld KiB for the backlog)\n", rssQueued, rssQueued - rssBefore);
    std::printf("  peak RSS overall:   %ld KiB (receiver's stored bodies included)\n", maxRssKiB(RUSAGE_SELF));
    std::printf("  largest curl RSS:   %ld KiB\n", maxRssKiB(RUSAGE_CHILDREN));
    return drained ? 0 : 1;
}
