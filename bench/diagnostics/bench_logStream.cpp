// Throughput of the diagnostics paths: encoding and splitting the log stream,
// broadcasting it to loopback viewers, and appending log files.
// Prints one line per figure; every loop is bounded.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "debugComponent.h"
#include "debugMessage.h"
#include "debugStreamReader.h"
#include "fileDebugClient.h"
#include "networkDebugServer.h"

namespace
{

const QString text = QStringLiteral("Relay 1 read back on after 3 attempts, load current 0.42 A");

// Turns a count and a total time into a rate and a cost: 20000 messages in 100000000 ns print as
// 200000 messages/s and 5.00 us each.
void report(const char *what, int count, qint64 ns)
{
    std::printf("%-34s %8d messages  %10.0f messages/s  %8.2f us/message\n", what, count, count * 1e9 / double(ns),
        double(ns) / 1e3 / count);
}

void encodeAndSplit(int count)
{
    debugMessage m;
    m.UUID.generateUuid();
    m.timestamp = 1797000000;
    m.debugData = text;
    QElapsedTimer clock;
    clock.start();
    QByteArray stream;
    for (int i = 0; i < count; ++i)
        stream += m.createDebugMessage();
    const qint64 encoded = clock.nsecsElapsed();
    report("encode debug text", count, encoded);

    clock.restart();
    debugStreamReader reader;
    int seen = 0;
    debugMessage out;
    // A 4096-byte piece need not end where a message does, so the reader has to carry the rest
    // over to the next append. The inner loop takes out every complete message first.
    for (int i = 0; i < stream.size(); i += 4096) {
        reader.append(stream.mid(i, 4096));
        while (reader.next(&out))
            ++seen;
    }
    // Reports the messages decoded, not those encoded, so a loss shows as a smaller count.
    report("split and decode stream", seen, clock.nsecsElapsed());
}

void broadcast(int count, int viewers)
{
    networkDebugServer server(QHostAddress(QHostAddress::LocalHost), 0);
    debugComponent c;
    c.registerWithClient(&server);
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<qint64> received(viewers, 0);
    for (int v = 0; v < viewers; ++v) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        // The raw pointer stays valid when the vector grows, because only the unique_ptr moves,
        // not the socket.
        QTcpSocket *s = sockets.back().get();
        QObject::connect(s, &QTcpSocket::readyRead, [s, &received, v]() { received[v] += s->readAll().size(); });
        s->connectToHost(QHostAddress::LocalHost, quint16(server.serverPort()));
        s->waitForConnected(5000);
    }
    QElapsedTimer clock;
    clock.start();
    // A client can be connected before the server has accepted it in the event loop, so logging
    // waits, at most 5 s, until all viewers are counted.
    while (server.viewerCount() < viewers && clock.elapsed() < 5000)
        QCoreApplication::processEvents();

    // Bytes each viewer must receive: the registration, then 32 more than the text's length per
    // message. The 58-character text makes 90, so 50000 messages add 4500000.
    const qint64 expected = qint64(server.registrations().first().size()) + qint64(count) * (32 + text.size());
    clock.restart();
    for (int i = 0; i < count; ++i) {
        c.log(text);
        // Server and viewers share this thread, so data moves on only when events run; doing so
        // every 256 messages keeps the backlog small.
        if (i % 256 == 0)
            QCoreApplication::processEvents();
    }
    bool done = false;
    while (!done && clock.elapsed() < 60000) {
        QCoreApplication::processEvents();
        done = true;
        for (qint64 r : received)
            done = done && r >= expected;
    }
    char label[64];
    std::snprintf(label, sizeof label, "broadcast to %d loopback viewers", viewers);
    // A message counts once however many viewers get it. A run that times out reports 0 messages.
    report(label, done ? count : 0, clock.nsecsElapsed());
}

void fileAppend(int count)
{
    QTemporaryDir dir;
    fileDebugClient client(dir.path() + QStringLiteral("/bench"));
    debugComponent c;
    c.configure(QStringLiteral("Data Store"), 1, -1);
    c.registerWithClient(&client);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i)
        c.log(text);
    report("file log append (open-write-close)", count, clock.nsecsElapsed());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    encodeAndSplit(200000);
    broadcast(50000, 2);
    fileAppend(20000);
    return 0;
}
