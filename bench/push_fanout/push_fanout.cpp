// Elements per second the TCP sample server pushes to 1, 10 and 50 loopback
// clients (40-byte frames), beside a mosquitto broker delivering the same number
// of 40-byte messages to the same number of subscribers. Everything stays on
// 127.0.0.1; every wait is bounded.
//
//   push_fanout [messages]      (default 20000)

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "datastore.h"
#include "datastoreElementType.h"
#include "debugComponent.h"
#include "freePort.h"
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
            QMetaObject::invokeMethod(
                server, [&]() { port = server->listeningPort(); }, Qt::BlockingQueuedConnection);
            return port != 0;
        },
        10000);

    readers r;
    QThread readerThread;
    r.moveToThread(&readerThread);
    readerThread.start();
    QMetaObject::invokeMethod(
        &r, [&]() { r.open(port, clients); }, Qt::BlockingQueuedConnection);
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

    QMetaObject::invokeMethod(
        &r, [&]() { r.close(); }, Qt::BlockingQueuedConnection);
    readerThread.quit();
    readerThread.wait();
    QMetaObject::invokeMethod(
        server, [server]() { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    if (!ok)
        std::fprintf(stderr, "hestavar: %lld of %lld bytes arrived\n", static_cast<long long>(r.received),
            static_cast<long long>(expected));
    return ok ? seconds : -1;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Seconds for mosquitto to deliver `messages` 40-byte messages to each of `clients` subscribers.
double mosquittoRun(int clients, int messages, const QString &broker, const QString &sub, const QString &pub)
{
    QTemporaryDir dir;
    const quint16 port = freePort();
    QFile conf(dir.filePath(QStringLiteral("mosquitto.conf")));
    conf.open(QIODevice::WriteOnly);
    conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\nmax_queued_messages 0\n"
                              "persistence false\n")
                   .arg(port)
                   .toLatin1());
    conf.close();

    QProcess brokerProcess;
    brokerProcess.setStandardOutputFile(QProcess::nullDevice());
    brokerProcess.setStandardErrorFile(QProcess::nullDevice());
    brokerProcess.start(broker, { QStringLiteral("-c"), conf.fileName() });
    if (!brokerProcess.waitForStarted(5000))
        return -1;
    waitUntil(
        [&]() {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            return s.waitForConnected(200);
        },
        10000);

    std::vector<std::unique_ptr<QProcess>> subs;
    std::vector<qint64> lines(size_t(clients), 0);
    for (int i = 0; i < clients; ++i) {
        auto p = std::make_unique<QProcess>();
        QProcess *raw = p.get();
        QObject::connect(raw, &QProcess::readyReadStandardOutput,
            [raw, &lines, i]() { lines[size_t(i)] += raw->readAllStandardOutput().count('\n'); });
        raw->start(sub,
            { QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                QStringLiteral("-t"), QStringLiteral("bench"), QStringLiteral("-C"), QString::number(messages),
                QStringLiteral("-W"), QString::number(timeoutMs / 1000) });
        subs.push_back(std::move(p));
    }
    // Let every subscriber connect and subscribe before the first message.
    QTest::qWait(1500);

    // mosquitto_pub -l sends each line without its line feed: 40-byte messages.
    QByteArray payload;
    for (int i = 0; i < messages; ++i)
        payload += QByteArray::number(i).rightJustified(40, '0') + '\n';

    QElapsedTimer t;
    t.start();
    QProcess publisher;
    publisher.setStandardOutputFile(QProcess::nullDevice());
    publisher.start(pub,
        { QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
            QStringLiteral("-t"), QStringLiteral("bench"), QStringLiteral("-l") });
    publisher.waitForStarted(5000);
    publisher.write(payload);
    publisher.closeWriteChannel();
    const bool ok = waitUntil(
        [&]() {
            for (int i = 0; i < clients; ++i) {
                if (lines[size_t(i)] < messages)
                    return false;
            }
            return true;
        },
        timeoutMs);
    const double seconds = t.nsecsElapsed() / 1e9;

    publisher.waitForFinished(5000);
    for (auto &p : subs) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            p->waitForFinished(2000);
        }
    }
    brokerProcess.terminate();
    if (!brokerProcess.waitForFinished(5000))
        brokerProcess.kill();
    brokerProcess.waitForFinished(2000);
    if (!ok) {
        qint64 least = messages;
        for (qint64 n : lines)
            least = qMin(least, n);
        std::fprintf(stderr, "mosquitto: slowest subscriber got %lld of %d\n", static_cast<long long>(least), messages);
    }
    return ok ? seconds : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<datastoreElementType>("datastoreElementType");
    const int messages = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    const QString broker = QStandardPaths::findExecutable(QStringLiteral("mosquitto"), { "/usr/sbin", "/usr/bin" });
    const QString sub = QStandardPaths::findExecutable(QStringLiteral("mosquitto_sub"));
    const QString pub = QStandardPaths::findExecutable(QStringLiteral("mosquitto_pub"));
    const bool haveMosquitto = !broker.isEmpty() && !sub.isEmpty() && !pub.isEmpty();
    if (!haveMosquitto)
        std::printf("mosquitto or its clients not found: broker column left empty\n");

    std::printf("push_fanout: %d elements of 40 bytes per run, loopback\n", messages);
    std::printf("%8s %16s %18s %16s %18s %8s\n", "clients", "hestavar el/s", "hestavar deliv/s", "mosquitto msg/s",
        "mosquitto deliv/s", "ratio");
    for (int clients : { 1, 10, 50 }) {
        const double ours = hestavarRun(clients, messages);
        const double theirs = haveMosquitto ? mosquittoRun(clients, messages, broker, sub, pub) : -1;
        const double oursRate = ours > 0 ? messages / ours : 0;
        const double theirRate = theirs > 0 ? messages / theirs : 0;
        std::printf("%8d %16.0f %18.0f %16.0f %18.0f %8.2f\n", clients, oursRate, oursRate * clients, theirRate,
            theirRate * clients, theirRate > 0 ? oursRate / theirRate : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
