/*
 * Runs a client against real loopback sockets and checks what arrives, in what order, and what is
 * printed on failure. Received bytes pass through debugStreamReader, so the assertions compare
 * whole messages. The collector's callbacks run on the test thread's event loop, so its message
 * list grows while a QTest wait is spinning that loop.
 */
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include "debugComponent.h"
#include "debugMessage.h"
#include "debugStreamReader.h"
#include "networkDebugClient.h"
#include "outputCapture.h"

namespace
{

const int waitMs = 10000;

// A loopback debug server that collects what one client streams to it.
class collector
{
public:
    collector()
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this]() {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [this]() {
                // TCP keeps no message boundaries: one read may end inside a message or hold
                // several. The bytes therefore go through the reader, and the loop takes out every
                // message that is complete by now.
                reader.append(peer->readAll());
                debugMessage m;
                while (reader.next(&m))
                    messages.append(m);
            });
        });
        // Port 0 lets the system pick a free port; the test reads it back with serverPort().
        server.listen(QHostAddress::LocalHost, 0);
    }
    bool waitForMessages(int n)
    {
        // Compares with >= so that a surplus message ends the wait at once; callers check the
        // exact count themselves.
        return QTest::qWaitFor([this, n]() { return messages.size() >= n; }, waitMs);
    }
    QTcpServer server;
    QTcpSocket *peer = nullptr;
    debugStreamReader reader;
    QList<debugMessage> messages;
};

} // namespace

class tst_networkDebugClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void streamsFromEveryThread();
    void unreachableServerIsOneAttempt();
};

void tst_networkDebugClient::streamsFromEveryThread()
{
    collector server;
    QVERIFY(server.server.isListening());
    networkDebugClient client(QStringLiteral("127.0.0.1"), server.server.serverPort());
    client.logLevel = 1;

    // Written while the connection is still being made: delivered once it is.
    debugComponent root;
    root.configure(QStringLiteral("Heating Control System"), 0, -1);
    root.registerWithClient(&client);
    root.log(QStringLiteral("early"));
    // Level 2 is above the client's logLevel of 1, so this one must not reach the server.
    root.log(QStringLiteral("too detailed"), 2);

    QThread *worker = QThread::create([&root]() {
        for (int i = 0; i < 50; ++i)
            root.log(QStringLiteral("worker %1").arg(i), 1);
    });
    worker->start();
    // Blocks the event loop, so the collector reads nothing until waitForMessages below. The
    // thread must also have ended before its QThread is deleted.
    QVERIFY(worker->wait(waitMs));
    delete worker;

    // 52 is one registration, then "early", then the 50 worker messages; worker message i is
    // therefore at index 2 + i.
    QVERIFY(server.waitForMessages(52));
    QVERIFY(client.isConnected());
    QCOMPARE(server.messages.at(0).componentName, QStringLiteral("Heating Control System"));
    QCOMPARE(server.messages.at(1).debugData, QStringLiteral("early"));
    for (int i = 0; i < 50; ++i)
        QCOMPARE(server.messages.at(2 + i).debugData, QStringLiteral("worker %1").arg(i));
    // Gives an unwanted extra message, such as the filtered one, time to arrive before the exact
    // count is checked.
    QTest::qWait(100);
    QCOMPARE(server.messages.size(), 52);
    QCOMPARE(server.reader.skippedBytes(), qint64(0));
}

void tst_networkDebugClient::unreachableServerIsOneAttempt()
{
    int port = 0;
    {
        QTcpServer probe; // a port that was free a moment ago and is closed now
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    // Capturing starts before the client exists, so a failure reported at any point of its life is
    // counted.
    outputCapture err(stderr);
    networkDebugClient client(QStringLiteral("127.0.0.1"), port);
    debugComponent c;
    c.registerWithClient(&client);
    QVERIFY(err.waitFor(QStringLiteral("Debug client connection to 127.0.0.1:%1 failed: ").arg(port)));

    // Later messages are dropped quietly: no reconnection, no warning per message.
    for (int i = 0; i < 20; ++i)
        c.log(QStringLiteral("lost %1").arg(i));
    QTest::qWait(300);
    // One newline means one line on stderr for the failed connection and the 20 lost messages
    // together.
    QCOMPARE(err.text().count(QLatin1Char('\n')), 1);
    QVERIFY(!client.isConnected());
}

QTEST_GUILESS_MAIN(tst_networkDebugClient)
#include "tst_networkDebugClient.moc"
