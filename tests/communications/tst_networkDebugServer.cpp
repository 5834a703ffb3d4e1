/*
 * Runs a debug server and one or more viewers over loopback and checks the stream each viewer
 * receives. A viewer that joins late is first sent the recorded registrations and then the live
 * messages, which is why expected counts include registrations as well as logged text. Viewers are
 * served by events, so the tests wait for viewerCount() before logging anything that must be
 * delivered, and wait again before checking what came. Components are registered with the server
 * before they log.
 */
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <memory>

#include "debugComponent.h"
#include "debugMessage.h"
#include "debugStreamReader.h"
#include "networkDebugServer.h"
#include "outputCapture.h"

namespace
{

const int waitMs = 10000;

// A viewer on loopback that keeps the raw stream and the messages split from it.
class viewer
{
public:
    explicit viewer(int port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this]() {
            const QByteArray bytes = socket.readAll();
            // Kept beside the parsed messages so that two viewers can be compared byte for byte.
            raw += bytes;
            reader.append(bytes);
            debugMessage m;
            while (reader.next(&m))
                messages.append(m);
        });
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    }
    // Proves only that the TCP handshake is done. The system can complete it before the server has
    // taken the connection in, so tests also wait for viewerCount().
    bool waitConnected() { return socket.waitForConnected(waitMs); }
    bool waitForMessages(int n)
    {
        return QTest::qWaitFor([this, n]() { return messages.size() >= n; }, waitMs);
    }
    QTcpSocket socket;
    QByteArray raw;
    debugStreamReader reader;
    QList<debugMessage> messages;
};

std::unique_ptr<networkDebugServer> loopbackServer()
{
    // Port 0 gives every test its own free port. The server is already listening when this
    // returns, with no call to listen().
    auto server = std::make_unique<networkDebugServer>(QHostAddress(QHostAddress::LocalHost), 0);
    return server;
}

} // namespace

class tst_networkDebugServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lateViewerGetsRegistrationsFirst();
    void levelFilter();
    void twoViewersSameOrder();
    void replayAndBroadcastDoNotInterleave();
    void twoViewersDisconnectingAtOnce();
    void listenTwice();
    void viewerBytesAreIgnored();
    void stalledViewerIsDropped();
};

void tst_networkDebugServer::lateViewerGetsRegistrationsFirst()
{
    auto server = loopbackServer();
    QVERIFY(server->isListening());
    QVERIFY(server->serverPort() > 0);

    debugComponent root;
    root.configure(QStringLiteral("Heating Control System"), 0, -1);
    root.registerWithClient(server.get());
    QList<debugComponent *> children;
    for (int i = 0; i < 9; ++i) {
        children.append(new debugComponent());
        children.last()->configure(QStringLiteral("child %1").arg(i), 300, -1);
        // The children are never registered by hand: adding them to a registered root is enough to
        // make them appear in the replay.
        root.addChild(children.last());
    }
    root.log(QStringLiteral("before the viewer"));

    outputCapture out(stdout);
    viewer v(server->serverPort());
    QVERIFY(v.waitConnected());
    // Root plus nine children gives ten registrations. The text logged before the viewer came is
    // not replayed, so the later message is number 11, at index 10.
    QVERIFY(v.waitForMessages(10));
    QTRY_COMPARE_WITH_TIMEOUT(server->viewerCount(), 1, waitMs);
    root.log(QStringLiteral("after the viewer"));
    QVERIFY(v.waitForMessages(11));

    QCOMPARE(v.messages.size(), 11);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(v.messages.at(i).messageType, (unsigned char)debugMessage::registration);
        // The replay keeps registration order: index 0 is the root, and index i is child i - 1, so
        // index 9 is child 8.
        QVERIFY(v.messages.at(i).UUID == (i == 0 ? root.uuid() : children.at(i - 1)->uuid()));
    }
    QCOMPARE(v.messages.at(10).debugData, QStringLiteral("after the viewer"));
    QVERIFY(out.text().contains(QStringLiteral("Client connected from 127.0.0.1:%1\n").arg(v.socket.localPort())));
    qDeleteAll(children);
}

void tst_networkDebugServer::levelFilter()
{
    auto server = loopbackServer();
    server->logLevel = 0;
    viewer v(server->serverPort());
    QVERIFY(v.waitConnected());
    // Needed before logging, because a plain message sent before the server has the viewer would
    // not be replayed to it.
    QTRY_COMPARE_WITH_TIMEOUT(server->viewerCount(), 1, waitMs);

    debugComponent c;
    c.configure(QStringLiteral("Network"), 20, 2); // its own messages are level 2
    c.registerWithClient(server.get());
    c.log(QStringLiteral("level 1"), 1);
    c.log(QStringLiteral("own level"));
    c.log(QStringLiteral("level 0"), 0);
    // Registrations pass whatever the level filter says, and registering the same component again
    // sends a second one. Of the three logged messages only level 0 passes a logLevel of 0, which
    // leaves registration, "level 0", registration.
    c.registerWithClient(server.get());
    QVERIFY(v.waitForMessages(3));
    // The dropped messages would show up during this pause if the filter had let them through.
    QTest::qWait(200);
    QCOMPARE(v.messages.size(), 3);
    QCOMPARE(v.messages.at(0).messageType, (unsigned char)debugMessage::registration);
    QCOMPARE(v.messages.at(1).debugData, QStringLiteral("level 0"));
    QCOMPARE(v.messages.at(2).messageType, (unsigned char)debugMessage::registration);
}

void tst_networkDebugServer::twoViewersSameOrder()
{
    auto server = loopbackServer();
    debugComponent root;
    root.registerWithClient(server.get());
    viewer a(server->serverPort());
    viewer b(server->serverPort());
    QVERIFY(a.waitConnected());
    QVERIFY(b.waitConnected());
    QTRY_COMPARE_WITH_TIMEOUT(server->viewerCount(), 2, waitMs);

    // Three threads log at once; both viewers must see one and the same order.
    const int threads = 3;
    const int perThread = 100;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers.append(QThread::create([&root, t, perThread]() {
            for (int i = 0; i < perThread; ++i)
                root.log(QStringLiteral("t%1 m%2").arg(t).arg(i));
        }));
        workers.last()->start();
    }
    for (QThread *w : workers)
        QVERIFY(w->wait(waitMs));
    qDeleteAll(workers);

    // One replayed registration plus 3 * 100 logged messages makes 301 for each viewer.
    QVERIFY(a.waitForMessages(1 + threads * perThread));
    QVERIFY(b.waitForMessages(1 + threads * perThread));
    // How the threads interleave changes from run to run, so the streams are compared with each
    // other and not with a fixed sequence.
    QCOMPARE(a.raw, b.raw);
    QCOMPARE(a.reader.skippedBytes(), qint64(0));
}

void tst_networkDebugServer::replayAndBroadcastDoNotInterleave()
{
    auto server = loopbackServer();
    const int total = 1000;
    QList<debugComponent *> components;
    for (int i = 0; i < total; ++i)
        components.append(new debugComponent());

    // Registrations stream in from another thread while a viewer joins.
    QThread *registrar = QThread::create([&]() {
        for (debugComponent *c : qAsConst(components)) {
            c->registerWithClient(server.get());
            QThread::usleep(200); // spread them over the viewer's arrival
        }
    });
    registrar->start();
    // Waits for more than 1000 / 8 = 125 registrations, so the viewer has a real backlog to be
    // replayed while hundreds more are still to come.
    QTRY_VERIFY_WITH_TIMEOUT(server->registrations().size() > total / 8, waitMs);
    viewer v(server->serverPort());
    QVERIFY(v.waitConnected());
    // Events keep running meanwhile, so the server takes the viewer in mid-stream.
    QTRY_VERIFY_WITH_TIMEOUT(registrar->isFinished(), waitMs);
    QVERIFY(server->registrations().size() == total);
    delete registrar;

    // Each registration exactly once, in the order it was recorded.
    QVERIFY(v.waitForMessages(total));
    // A registration sent both in the replay and live would push the count past 1000; one lost
    // between the two would have kept the wait above from succeeding.
    QTest::qWait(200);
    QCOMPARE(v.messages.size(), total);
    for (int i = 0; i < total; ++i)
        QVERIFY(v.messages.at(i).UUID == components.at(i)->uuid());
    qDeleteAll(components);
}

void tst_networkDebugServer::twoViewersDisconnectingAtOnce()
{
    auto server = loopbackServer();
    outputCapture out(stdout);
    viewer a(server->serverPort());
    viewer b(server->serverPort());
    viewer c(server->serverPort());
    QVERIFY(a.waitConnected() && b.waitConnected() && c.waitConnected());
    QTRY_COMPARE_WITH_TIMEOUT(server->viewerCount(), 3, waitMs);

    // abort() closes at once, and this thread handles no events between the two calls, so both
    // disconnections are pending together.
    a.socket.abort();
    b.socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(server->viewerCount(), 1, waitMs);
    // Each departed viewer must be reported exactly once, so two lines are expected for two
    // aborts.
    QTRY_COMPARE_WITH_TIMEOUT(out.text().count(QStringLiteral("Destroying client ")), 2, waitMs);

    // The one left still receives the stream.
    debugComponent root;
    root.registerWithClient(server.get());
    QVERIFY(c.waitForMessages(1));
}

void tst_networkDebugServer::listenTwice()
{
    auto server = loopbackServer();
    const int port = server->serverPort();
    // Started after the server is up, so the exact comparison below sees only what the second
    // listen() prints.
    outputCapture err(stderr);
    // Any valid port other than the current one will do: 50000 becomes 50001, while 65535 wraps to
    // 1 to stay in range. Setting it must not move a server that is already listening.
    server->setPort(port == 65535 ? 1 : port + 1);
    server->listen();
    QCOMPARE(err.text(), QStringLiteral("Debug server already listening\n"));
    QCOMPARE(server->serverPort(), port);
    QVERIFY(server->isListening());

    // After a shutdown the port set meanwhile is used.
    server->shutdown();
    QVERIFY(!server->isListening());
    server->setPort(0);
    server->listen();
    QVERIFY(server->isListening());
    // serverPort() gives the port the system chose, not the 0 that was set, and the printed line
    // must show the same number.
    QVERIFY(err.text().endsWith(QStringLiteral("Debug server listening on port %1\n").arg(server->serverPort())));
}

void tst_networkDebugServer::viewerBytesAreIgnored()
{
    auto server = loopbackServer();
    viewer v(server->serverPort());
    QVERIFY(v.waitConnected());
    QTRY_COMPARE_WITH_TIMEOUT(server->viewerCount(), 1, waitMs);
    QByteArray junk(64 * 1024, char(0xFF));
    v.socket.write(junk);
    debugComponent c;
    c.registerWithClient(server.get());
    c.log(QStringLiteral("still streaming"));
    // The registration and the logged text must both arrive although the viewer has sent 64 KiB
    // that is no part of any protocol exchange.
    QVERIFY(v.waitForMessages(2));
    QCOMPARE(v.messages.at(1).debugData, QStringLiteral("still streaming"));
}

void tst_networkDebugServer::stalledViewerIsDropped()
{
    auto server = loopbackServer();
    server->setMaxPendingBytes(256 * 1024);
    QTcpSocket stalled; // connects and never reads
    // With room for one byte in the Qt socket, the rest stays in the system's receive buffer. Once
    // that is full, TCP flow control holds the sender back and unsent data piles up in the server.
    stalled.setReadBufferSize(1);
    stalled.connectToHost(QHostAddress::LocalHost, quint16(server->serverPort()));
    QVERIFY(stalled.waitForConnected(waitMs));
    QTRY_COMPARE_WITH_TIMEOUT(server->viewerCount(), 1, waitMs);

    outputCapture err(stderr);
    debugComponent c;
    c.registerWithClient(server.get());
    const QString big(64 * 1024, QLatin1Char('b'));
    // Bounded: far more than the kernel buffers and the limit together.
    for (int i = 0; i < 2000 && server->viewerCount() > 0; ++i) {
        c.log(big);
        // Lets events run between messages, so that the server can write, find the backlog over
        // its limit and drop the viewer. The loop then ends early through viewerCount().
        QTest::qWait(1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(server->viewerCount(), 0, waitMs);
    QVERIFY(err.text().contains(QStringLiteral("is not reading; dropping it")));
}

QTEST_GUILESS_MAIN(tst_networkDebugServer)
#include "tst_networkDebugServer.moc"
