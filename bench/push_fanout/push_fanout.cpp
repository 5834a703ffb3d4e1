// Elements per second the TCP sample server pushes to 1, 10 and 50 loopback
// clients (40-byte frames), beside a mosquitto broker delivering the same number
// of 40-byte messages (QoS 0) from one in-process libmosquitto publisher to the
// same number of in-process libmosquitto subscribers. Then the MQTT sampler: the
// store changes per second it publishes and its CPU time per message (its own
// thread and its libmosquitto network thread). Everything stays on 127.0.0.1;
// every wait is bounded.
//
//   push_fanout [messages]      (default 20000)

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include <mosquitto.h>
#include <unistd.h>

#include "datastore.h"
#include "datastoreElementType.h"
#include "debugComponent.h"
#include "freePort.h"
#include "mosquittoBroker.h"
#include "mqttSampler.h"
#include "tcpSampler.h"

namespace
{

const int timeoutMs = 120000;

// Reads every client on a thread of its own and counts the bytes that arrive.
class readers : public QObject
{
public:
    std::atomic<qint64> received { 0 };
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    void open(quint16 port, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            QTcpSocket *raw = s.get();
            connect(raw, &QTcpSocket::readyRead, this, [this, raw]() { received += raw->readAll().size(); });
            raw->connectToHost(QHostAddress::LocalHost, port);
            raw->waitForConnected(5000);
            sockets.push_back(std::move(s));
        }
    }
    void close() { sockets.clear(); }
};

bool waitUntil(const std::function<bool()> &done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

// Seconds for `messages` elements to reach each of `clients` clients; negative on failure.
double hestavarRun(int clients, int messages)
{
    datastore store;
    const QString key = QStringLiteral("pushFanoutKey_01"); // 16 + 16 + 8 = 40-byte frames
    store.store(key, 0.0);
    const int frame = datastoreElementType(key, 0.0).serialise().size();

    QDomDocument doc;
    doc.setContent(
        QStringLiteral("<sampler type=\"tcp\"><port>%1</port><mode>push</mode></sampler>").arg(freeTcpPort()));
    auto *server = new tcpSampler(&store);
    server->configure(doc.documentElement());
    QThread serverThread;
    server->moveToThread(&serverThread);
    QObject::connect(&serverThread, &QThread::started, server, &tcpSampler::start);
    serverThread.start();
    quint16 port = 0;
    waitUntil(
        [&]() {
            QMetaObject::invokeMethod(server, [&]() { port = server->listeningPort(); }, Qt::BlockingQueuedConnection);
            return port != 0;
        },
        10000);

    readers r;
    QThread readerThread;
    r.moveToThread(&readerThread);
    readerThread.start();
    QMetaObject::invokeMethod(&r, [&]() { r.open(port, clients); }, Qt::BlockingQueuedConnection);
    // No keys are configured, so a connection brings no snapshot; start once all are accepted.
    waitUntil(
        [&]() {
            int accepted = 0;
            QMetaObject::invokeMethod(
                server, [&]() { accepted = server->clientCount(); }, Qt::BlockingQueuedConnection);
            return accepted == clients;
        },
        10000);

    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= messages; ++i) {
        store.store(key, double(i));
        if (i % 1000 == 0)
            QCoreApplication::processEvents();
    }
    const qint64 expected = qint64(frame) * clients * messages;
    const bool ok = waitUntil([&]() { return r.received >= expected; }, timeoutMs);
    const double seconds = t.nsecsElapsed() / 1e9;

    QMetaObject::invokeMethod(&r, [&]() { r.close(); }, Qt::BlockingQueuedConnection);
    readerThread.quit();
    readerThread.wait();
    QMetaObject::invokeMethod(server, [server]() { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    if (!ok)
        std::fprintf(stderr, "hestavar: %lld of %lld bytes arrived\n", static_cast<long long>(r.received),
            static_cast<long long>(expected));
    return ok ? seconds : -1;
}

// One libmosquitto client on its own network thread, counting what arrives.
class client
{
public:
    explicit client(quint16 port, const char *subscription = nullptr) : filter(subscription)
    {
        handle = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(handle, [](mosquitto *m, void *self, int code) {
            auto *c = static_cast<client *>(self);
            if (code == 0 && c->filter)
                mosquitto_subscribe(m, nullptr, c->filter, 0);
            else
                c->ready = code == 0;
        });
        mosquitto_subscribe_callback_set(
            handle, [](mosquitto *, void *self, int, int, const int *) { static_cast<client *>(self)->ready = true; });
        mosquitto_message_callback_set(handle,
            [](mosquitto *, void *self, const mosquitto_message *) { ++static_cast<client *>(self)->received; });
        mosquitto_loop_start(handle);
        mosquitto_connect_async(handle, "127.0.0.1", port, 60);
    }
    ~client()
    {
        mosquitto_disconnect(handle);
        mosquitto_loop_stop(handle, false);
        mosquitto_destroy(handle);
    }
    mosquitto *handle;
    const char *filter;
    std::atomic<bool> ready { false };
    std::atomic<qint64> received { 0 };
};

bool allReady(const std::vector<std::unique_ptr<client>> &clients)
{
    for (const auto &c : clients) {
        if (!c->ready)
            return false;
    }
    return true;
}

// Seconds for mosquitto to deliver `messages` 40-byte messages to each of `clients` subscribers.
double mosquittoRun(int clients, int messages)
{
    mosquittoBroker b;
    b.addConfiguration("max_queued_messages 0\n");
    if (!b.start())
        return -1;
    std::vector<std::unique_ptr<client>> subs;
    for (int i = 0; i < clients; ++i)
        subs.push_back(std::make_unique<client>(b.port(), "bench"));
    client publisher(b.port());
    if (!waitUntil([&]() { return allReady(subs) && publisher.ready; }, 10000))
        return -1;

    QElapsedTimer t;
    t.start();
    for (int i = 0; i < messages; ++i) {
        const QByteArray payload = QByteArray::number(i).rightJustified(40, '0');
        mosquitto_publish(publisher.handle, nullptr, "bench", payload.size(), payload.constData(), 0, false);
    }
    const bool ok = waitUntil(
        [&]() {
            for (const auto &c : subs) {
                if (c->received < messages)
                    return false;
            }
            return true;
        },
        timeoutMs);
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!ok) {
        qint64 least = messages;
        for (const auto &c : subs)
            least = qMin<qint64>(least, c->received);
        std::fprintf(stderr, "mosquitto: slowest subscriber got %lld of %d\n", static_cast<long long>(least), messages);
    }
    return ok ? seconds : -1;
}

// CPU seconds of this process's threads, by thread id, from /proc.
QHash<QString, double> threadCpu(const QString &name)
{
    QHash<QString, double> cpu;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        if (QString::fromLatin1(comm.readAll()).trimmed() != name)
            continue;
        // utime and stime are fields 14 and 15, counted after the command in parentheses.
        const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
        cpu.insert(tid, (fields.value(11).toDouble() + fields.value(12).toDouble()) / tick);
    }
    return cpu;
}

double sum(const QHash<QString, double> &cpu, const QSet<QString> &only)
{
    double total = 0;
    for (auto it = cpu.cbegin(); it != cpu.cend(); ++it) {
        if (only.contains(it.key()))
            total += it.value();
    }
    return total;
}

struct samplerFigures {
    qint64 changes = 0;
    double writeSeconds = -1;
    quint64 published = 0;
    double seconds = -1;
    double cpuSeconds = 0;
};

// `rounds` rounds of a new value for each of `keys` keys, a pause of `pauseUs`
// after each round; until the subscriber holds the last round of every key.
samplerFigures samplerRun(int keys, int rounds, int pauseUs)
{
    samplerFigures figures;
    mosquittoBroker b;
    if (!b.start())
        return figures;
    std::vector<std::unique_ptr<client>> subs;
    subs.push_back(std::make_unique<client>(b.port(), "bench/house/#"));
    if (!waitUntil([&]() { return allReady(subs); }, 10000))
        return figures;
    const QList<QString> before = threadCpu(QStringLiteral("mosquitto loop")).keys();

    datastore store;
    QDomDocument doc;
    doc.setContent(QStringLiteral("<sampler type=\"mqtt\"><port>%1</port><clientid>bench</clientid>"
                                  "<topic>bench/house</topic></sampler>")
            .arg(b.port()));
    auto *sampler = new mqttSampler(&store);
    sampler->configure(doc.documentElement());
    QThread samplerThread;
    samplerThread.setObjectName(QStringLiteral("mqttSampler"));
    sampler->moveToThread(&samplerThread);
    QObject::connect(&samplerThread, &QThread::started, sampler, &mqttSampler::start);
    samplerThread.start();
    if (!waitUntil([&]() { return sampler->isConnected(); }, 10000))
        return figures;
    // The status message and the discovery records are not part of the figures.
    QStringList names;
    for (int k = 0; k < keys; ++k) {
        names << QStringLiteral("benchKey%1").arg(k, 3, 10, QLatin1Char('0'));
        store.store(names.last(), -1);
    }
    waitUntil([&]() { return subs[0]->received >= 2 * keys + 1; }, 10000);
    QTest::qWait(200);
    const quint64 publishedBefore = sampler->publishedCount();
    const qint64 receivedBefore = subs[0]->received;

    QSet<QString> measured;
    const QHash<QString, double> loops = threadCpu(QStringLiteral("mosquitto loop"));
    for (const QString &tid : loops.keys()) {
        if (!before.contains(tid))
            measured.insert(tid);
    }
    const QHash<QString, double> samplerCpu = threadCpu(QStringLiteral("mqttSampler"));
    for (const QString &tid : samplerCpu.keys())
        measured.insert(tid);
    const double cpuBefore = sum(loops, measured) + sum(samplerCpu, measured);

    QElapsedTimer t;
    t.start();
    for (int r = 0; r < rounds; ++r) {
        for (const QString &key : qAsConst(names))
            store.store(key, r);
        if (pauseUs > 0)
            QThread::usleep(static_cast<unsigned long>(pauseUs));
    }
    figures.writeSeconds = t.nsecsElapsed() / 1e9;
    figures.changes = qint64(keys) * rounds;
    // Done when the sampler is idle and the subscriber has everything it published.
    const bool ok = waitUntil(
        [&]() {
            const quint64 published = sampler->publishedCount() - publishedBefore;
            return published > 0 && subs[0]->received - receivedBefore >= qint64(published)
                && subs[0]->received - receivedBefore >= keys;
        },
        timeoutMs);
    QTest::qWait(100);
    figures.seconds = ok ? t.nsecsElapsed() / 1e9 : -1;
    figures.published = sampler->publishedCount() - publishedBefore;
    figures.cpuSeconds = sum(threadCpu(QStringLiteral("mosquitto loop")), measured)
        + sum(threadCpu(QStringLiteral("mqttSampler")), measured) - cpuBefore;

    samplerThread.quit();
    samplerThread.wait();
    delete sampler;
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<datastoreElementType>("datastoreElementType");
    mosquitto_lib_init();
    const int messages = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    const bool haveMosquitto = QFile::exists(QStringLiteral("/usr/sbin/mosquitto"));
    if (!haveMosquitto)
        std::printf("mosquitto not found: broker column and MQTT sampler left out\n");

    std::printf("push_fanout: %d elements of 40 bytes per run, loopback; mosquitto with in-process libmosquitto "
                "clients, QoS 0\n",
        messages);
    std::printf("%8s %16s %18s %16s %18s %8s\n", "clients", "hestavar el/s", "hestavar deliv/s", "mosquitto msg/s",
        "mosquitto deliv/s", "ratio");
    for (int clients : { 1, 10, 50 }) {
        const double ours = hestavarRun(clients, messages);
        const double theirs = haveMosquitto ? mosquittoRun(clients, messages) : -1;
        const double oursRate = ours > 0 ? messages / ours : 0;
        const double theirRate = theirs > 0 ? messages / theirs : 0;
        std::printf("%8d %16.0f %18.0f %16.0f %18.0f %8.2f\n", clients, oursRate, oursRate * clients, theirRate,
            theirRate * clients, theirRate > 0 ? oursRate / theirRate : 0.0);
        std::fflush(stdout);
    }
    if (!haveMosquitto)
        return 0;

    // Paced loads show the rate the sampler keeps up with (every change published);
    // the burst shows that the store never waits: changes coalesce per key instead.
    std::printf("\nMQTT sampler, 100 keys, one subscriber (CPU: the sampler's thread and its network thread):\n");
    std::printf("%-22s %9s %12s %10s %12s %10s\n", "store load", "changes", "store ch/s", "published", "published/s",
        "CPU us/msg");
    struct load {
        const char *name;
        int pauseUs;
    };
    const int rounds = qMax(1, messages / 100);
    for (const load &l : { load { "10,000 changes/s", 10000 }, load { "50,000 changes/s", 2000 },
             load { "100,000 changes/s", 1000 }, load { "burst", 0 } }) {
        const samplerFigures f = samplerRun(100, rounds, l.pauseUs);
        // /proc counts CPU in 10 ms ticks: below a few of them there is no figure.
        const QByteArray cpu = f.cpuSeconds >= 0.05 && f.published > 0
            ? QByteArray::number(f.cpuSeconds * 1e6 / double(f.published), 'f', 2)
            : QByteArray("-");
        std::printf("%-22s %9lld %12.0f %10llu %12.0f %10s\n", l.name, static_cast<long long>(f.changes),
            f.writeSeconds > 0 ? f.changes / f.writeSeconds : 0.0, static_cast<unsigned long long>(f.published),
            f.seconds > 0 ? f.published / f.seconds : 0.0, cpu.constData());
        std::fflush(stdout);
    }
    return 0;
}
