/*
 * Builds the assembler from a small configuration and checks that its samplers, its network worker
 * and the debug component tree are connected. The test writes a made-up system root and a
 * config.xml into a temporary directory, points the assembler at them, then starts it and waits
 * for the worker's queue length to appear in the store. The order is configureSystem, start,
 * stopThreads, with the worker already running after the first and stopped after the last.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "datastore.h"
#include "debugComponent.h"
#include "eventLoop.h"
#include "freePort.h"
#include "iotHttpPost.h"
#include "netActionInfo.h"
#include "network.h"
#include "tcpSampler.h"

// The assembler's share of telemetry: the worker, the two sampler types, their wiring.
class tst_eventLoopTelemetry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void samplersAndWorkerAreWired();
};

void tst_eventLoopTelemetry::initTestCase()
{
    // Qt can carry a signal argument across threads only if its type is registered, so both types
    // are registered before a test starts the worker.
    qRegisterMetaType<netActionInfo>("netActionInfo");
    qRegisterMetaType<datastoreElementType>("datastoreElementType");
}

static QStringList names(const QList<debugComponent *> &components)
{
    QStringList n;
    for (const debugComponent *c : components)
        n.append(c->name());
    return n;
}

void tst_eventLoopTelemetry::samplersAndWorkerAreWired()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // No default route: uploads stay queued and nothing leaves the machine.
    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("proc/net")));
    QFile routes(tmp.filePath(QStringLiteral("proc/net/route")));
    QVERIFY(routes.open(QIODevice::WriteOnly));
    // The one route covers a single subnet. A default route would show 00000000 as its
    // Destination.
    routes.write("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                 "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
    routes.close();
    qputenv("HESTAVAR_SYSROOT", QFile::encodeName(tmp.path()));

    QFile config(tmp.filePath(QStringLiteral("config.xml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(
        "<telemetrydevice>"
        "<sampler type=\"thingsboardjson\"><period>50</period><uri>http://127.0.0.1:9/api/v1/$APIKEY/telemetry</uri>"
        "<apikey>t</apikey><key>roomTemp</key></sampler>"
        "<sampler type=\"ThingsBoardJSON\"><period>50</period><key>roomTemp</key></sampler>"
        "<sampler type=\"tcp\"><port>"
        + QByteArray::number(freeTcpPort())
        + "</port><mode>push</mode></sampler>"
          "</telemetrydevice>");
    config.close();

    // The store and the root component are declared outside the block below because the assembler
    // is given pointers to them and so must be destroyed first.
    datastore store;
    store.store(QStringLiteral("roomTemp"), 20.5);
    debugComponent root;
    root.configure(QStringLiteral("Heating Control System"), 0, -1);
    {
        eventLoop assembler(&store, &root, nullptr, nullptr, nullptr);
        assembler.networkWorker()->setIntervals(50, 60000, 60000);
        assembler.networkWorker()->setUploadDirectory(tmp.filePath(QStringLiteral("upload")));
        QVERIFY(assembler.configureSystem(config.fileName()));

        QCOMPARE(names(root.childComponents()), QStringList({ "Network", "Samplers", "Instruments" }));
        QCOMPARE(names(assembler.networkWorker()->debug->childComponents()), QStringList({ "Actions", "Cleanup" }));
        // Three sampler elements end as two samplers: the two ThingsBoard entries, whose type
        // differs only in letter case, give one iotHttpPost between them.
        QCOMPARE(assembler.samplers().size(), 2);
        QVERIFY(qobject_cast<iotHttpPost *>(assembler.samplers().at(0)));
        QVERIFY(qobject_cast<tcpSampler *>(assembler.samplers().at(1)));
        QCOMPARE(names(root.childComponents().at(1)->childComponents()),
            QStringList({ "Thingsboard Sampler", "TCP Sampler" }));
        QVERIFY(assembler.networkWorker()->isRunning());

        assembler.start();
        // The uploader's requests reach the worker, whose queue length reaches the store.
        QTRY_VERIFY_WITH_TIMEOUT(store.query(QStringLiteral("networkMessagesRemaining")).toInt() >= 2, 10000);
        assembler.stopThreads();
        QVERIFY(!assembler.networkWorker()->isRunning());
    }
    qunsetenv("HESTAVAR_SYSROOT");
}

QTEST_MAIN(tst_eventLoopTelemetry)
#include "tst_eventLoopTelemetry.moc"
