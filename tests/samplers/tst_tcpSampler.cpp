/*
 * Runs a tcpSampler against real loopback sockets and checks the settings it accepts, the frames
 * it sends in timer and push mode, where it listens, and how it treats clients that leave or fall
 * behind. Where clients connect, startSampler moves the sampler to a thread of its own, and a
 * frameClient in the test thread decodes the stream. The test's event loop has to turn for frames
 * to arrive, hence the many timed waits. Log lines caught by a captureDebugClient tell that the
 * sampler listens or that a client has connected. Store and log are new for each test, and cleanup
 * stops the sampler before it deletes them.
 */
#include <QDir>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <memory>

#include "captureDebugClient.h"
#include "datastore.h"
#include "datastoreElementType.h"
#include "debugComponent.h"
#include "freePort.h"
#include "repeatedFailure.h"
#include "tcpSampler.h"
#include "xmlElement.h"

// A sample client: splits the stream into frames by their length field and decodes each.
class frameClient : public QObject
{
public:
    // Hooks up readyRead before the connection is begun, so no arriving bytes go unnoticed.
    // connectToHost returns at once; the connection itself needs the event loop.
    explicit frameClient(quint16 port)
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this]() { split(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    // Keys in order of arrival, repeats included, so one comparison checks both the order and the
    // number of frames.
    QStringList keys() const
    {
        QStringList k;
        for (const datastoreElementType &e : frames)
            k.append(e.key);
        return k;
    }
    QTcpSocket socket;
    QList<datastoreElementType> frames;
    // Set on a wrong marker or a frame that does not decode, and never reset, so one check at the
    // end of a test covers the whole stream.
    bool broken = false;

private:
    // TCP keeps no frame borders: one call may bring half a frame or several. Bytes collect in the
    // buffer, complete frames are cut off its front, and a remainder waits for the next call.
    void split()
    {
        buffer += socket.readAll();
        // Six bytes are the least that can be judged: two of marker and four of length.
        while (buffer.size() >= 6) {
            if (uchar(buffer.at(0)) != 0xAB || uchar(buffer.at(1)) != 0xCD) {
                // The bytes stay in the buffer, so later calls stop here as well: without the
                // marker nothing tells where the next frame begins.
                broken = true;
                return;
            }
            // The length, little-endian at offset 2, counts the whole frame including these six
            // bytes. A frame of 40 bytes says 40, and with 39 in the buffer the loop waits for
            // more.
            const quint32 total = qFromLittleEndian<quint32>(buffer.constData() + 2);
            if (quint32(buffer.size()) < total)
                return;
            datastoreElementType e;
            // A frame that fails to decode is still appended, so the number of frames stays that
            // of the arrivals.
            broken = broken || !e.deserialise(buffer.left(int(total)));
            frames.append(e);
            buffer.remove(0, int(total));
        }
    }
    QByteArray buffer;
};

class tst_tcpSampler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void configuration_data();
    void configuration();
    void timerModeSendsPresentKeysEachPeriod();
    void pushModeSnapshotThenEveryElement();
    void allKeysInStoreOrder();
    void secondClientRepeatsSnapshot();
    void noPortNoServer_data();
    void noPortNoServer();
    void listenAddress_data();
    void listenAddress();
    void manyConnectionsLeaveNothingBehind();
    void slowClientIsDropped();
    void slowClientReconnectingLogsAHandful();

private:
    // Starts a sampler from the children given on a thread of its own; returns its port.
    // Starts a sampler on its own thread on a free port, with `children` as
    // its further keys; the port it listens on, 0 when it never did.
    quint16 startSampler(const QString &children, qint64 maxPending = tcpSampler::defaultMaxPending);
    void stopSampler();
    int clientCount();

    // The sampler is given this pointer, so the store has to outlive it.
    datastore *store = nullptr;
    captureDebugClient *log = nullptr;
    tcpSampler *server = nullptr;
    // Null while no sampler runs on a thread of its own; stopSampler decides by it how to delete
    // the sampler.
    QThread *thread = nullptr;
};

void tst_tcpSampler::initTestCase()
{
    // Qt carries a type through a queued connection between threads only once it is registered,
    // and store and sampler mostly live on different threads.
    qRegisterMetaType<datastoreElementType>("datastoreElementType");
}

void tst_tcpSampler::init()
{
    store = new datastore();
    log = new captureDebugClient();
}

void tst_tcpSampler::cleanup()
{
    stopSampler();
    delete store;
    delete log;
}

// Can be called with nothing started: startSampler calls it before each attempt, cleanup after
// each test, and some tests build their own local sampler. The pointers end up null, so a second
// call finds nothing to delete.
void tst_tcpSampler::stopSampler()
{
    if (thread) {
        // Released on its own thread, where its timer and sockets live.
        QMetaObject::invokeMethod(server, [this]() { delete server; }, Qt::BlockingQueuedConnection);
        // Only now may the event loop end. With quit first, nothing would be left to run the
        // blocking call above, and it would never return.
        thread->quit();
        QVERIFY(thread->wait(10000));
    } else {
        delete server;
    }
    delete thread;
    server = nullptr;
    thread = nullptr;
}

// Each attempt builds a new sampler and waits until the log shows one of the two start messages. A
// refused port leads to another attempt on a new port, five in all; 10 s without either message
// gives up with 0.
quint16 tst_tcpSampler::startSampler(const QString &children, qint64 maxPending)
{
    const QString listening = QStringLiteral("TCP Sample Server now listening on port ");
    const QString refused = QStringLiteral("TCP Sample Server cannot listen on port ");
    // A probed port can be taken by another test before the sampler binds it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        stopSampler();
        // A refusal left over from the attempt before would otherwise be read as the answer to
        // this one.
        log->clear();
        const quint16 port = freeTcpPort();
        server = new tcpSampler(store);
        // Attached before configure and start, so that the messages of both are caught.
        server->debug->registerWithClient(log);
        server->configure(
            xmlElement(QStringLiteral("<sampler type=\"tcp\"><port>%1</port>%2</sampler>").arg(port).arg(children)));
        server->setMaxPending(maxPending);
        thread = new QThread();
        // An object can be moved only from the thread it lives in, so all the setting up comes
        // first. start then runs in the new thread through the started signal, and what it creates
        // belongs there.
        server->moveToThread(thread);
        connect(thread, &QThread::started, server, &tcpSampler::start);
        thread->start();
        if (!QTest::qWaitFor(
                [&]() { return !log->texts().filter(listening).isEmpty() || !log->texts().filter(refused).isEmpty(); },
                10000))
            return 0;
        // The port is what follows the prefix: "listening on port 41873" gives 41873. Reading it
        // from the log saves a call into the other thread.
        if (!log->texts().filter(listening).isEmpty())
            return quint16(log->texts().filter(listening).first().mid(listening.size()).toUInt());
    }
    return 0;
}

// Counts in the sampler's own thread, and waits for the result. Needs a sampler started by
// startSampler: for one living in the calling thread, a blocking queued call would wait for itself
// for ever.
int tst_tcpSampler::clientCount()
{
    int n = -1;
    QMetaObject::invokeMethod(server, [this, &n]() { n = server->clientCount(); }, Qt::BlockingQueuedConnection);
    return n;
}

// The rows fix how settings are read: capitals make no difference in the tag or the value, a mode
// word has to match whole, so "pushy" leaves the timer mode, and "yes" does not count as true.
void tst_tcpSampler::configuration_data()
{
    QTest::addColumn<QString>("children");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("allkeys");
    QTest::newRow("defaults") << "" << int(tcpSampler::timer) << false;
    QTest::newRow("PUSH in capitals") << "<mode>PUSH</mode>" << int(tcpSampler::push) << false;
    QTest::newRow("other mode word") << "<mode>pushy</mode>" << int(tcpSampler::timer) << false;
    QTest::newRow("allkeys True") << "<AllKeys>True</AllKeys>" << int(tcpSampler::timer) << true;
    QTest::newRow("allkeys yes") << "<allkeys>yes</allkeys>" << int(tcpSampler::timer) << false;
}

// The sampler is configured but never started, so no port or thread is involved.
void tst_tcpSampler::configuration()
{
    QFETCH(QString, children);
    QFETCH(int, mode);
    QFETCH(bool, allkeys);
    tcpSampler s(store);
    s.configure(xmlElement(QStringLiteral("<sampler>%1</sampler>").arg(children)));
    QCOMPARE(int(s.sampling()), mode);
    QCOMPARE(s.allKeys(), allkeys);
    QCOMPARE(s.debug->name(), QStringLiteral("TCP Sampler"));
    QCOMPARE(s.debug->type(), 302u);
}

// Both keys are configured but only one has a value, so no frame may carry the other. Four frames
// of a value that never changes show that the timer repeats.
void tst_tcpSampler::timerModeSendsPresentKeysEachPeriod()
{
    store->store(QStringLiteral("present"), 1.5);
    const quint16 port = startSampler(QStringLiteral("<period>100</period>"
                                                     "<key>absent</key><key>present</key>"));
    QVERIFY(port != 0);
    // Checked without waiting, so both messages have to be logged by the time the listening line
    // is seen.
    QVERIFY(log->contains(QStringLiteral("New timer connection created successfully")));
    QVERIFY(log->contains(QStringLiteral("New connection path created successfully")));
    frameClient client(port);
    QVERIFY(log->waitFor(QStringLiteral("Client Connected"), 10000));
    QTRY_VERIFY_WITH_TIMEOUT(client.frames.size() >= 4, 10000);
    QVERIFY(!client.broken);
    for (const datastoreElementType &e : qAsConst(client.frames)) {
        QCOMPARE(e.key, QStringLiteral("present"));
        QCOMPARE(e.value, QVariant(1.5));
    }
}

// A new client first gets the configured keys in the order of the configuration, b before a, not
// in that of the store. After that each stored element is pushed, even under a key that was not
// configured.
void tst_tcpSampler::pushModeSnapshotThenEveryElement()
{
    store->store(QStringLiteral("a"), 1);
    store->store(QStringLiteral("b"), QStringLiteral("text"));
    const quint16 port = startSampler(QStringLiteral("<mode>PUSH</mode><key>b</key><key>a</key>"));
    QVERIFY(port != 0);
    frameClient client(port);
    // The snapshot has to be complete before anything else is stored, or it could already hold the
    // later value of a.
    QTRY_COMPARE_WITH_TIMEOUT(client.keys(), QStringList({ "b", "a" }), 10000);
    store->store(QStringLiteral("unsubscribed"), true);
    store->store(QStringLiteral("a"), 2);
    QTRY_COMPARE_WITH_TIMEOUT(client.keys(), QStringList({ "b", "a", "unsubscribed", "a" }), 10000);
    QCOMPARE(client.frames.last().value, QVariant(2));
    // Frames 0 and 1 are the snapshot, so 2 is the unsubscribed element and 3 the new value of a.
    QCOMPARE(client.frames.at(2).value, QVariant(true));
    QVERIFY(!client.broken);
}

// With allkeys on, the snapshot is the whole store in the order of storing. The configured key m
// neither limits it, nor comes first, nor is sent twice. The odd keys check that accents and
// quotes survive the framing.
void tst_tcpSampler::allKeysInStoreOrder()
{
    const QStringList order { "z", "m", "Ünïcode", "q\"uote" };
    for (const QString &k : order)
        store->store(k, k.size());
    const quint16 port = startSampler(QStringLiteral("<mode>push</mode><allkeys>TRUE</allkeys>"
                                                     "<key>m</key>"));
    QVERIFY(port != 0);
    frameClient client(port);
    QTRY_COMPARE_WITH_TIMEOUT(client.keys(), order, 10000);
}

// A snapshot goes to everyone connected, not just to the newcomer: when the second client joins it
// gets one frame, and the first goes from one frame to two.
void tst_tcpSampler::secondClientRepeatsSnapshot()
{
    store->store(QStringLiteral("k"), 3);
    const quint16 port = startSampler(QStringLiteral("<mode>push</mode><key>k</key>"));
    QVERIFY(port != 0);
    frameClient first(port);
    QTRY_COMPARE_WITH_TIMEOUT(first.frames.size(), 1, 10000);
    frameClient second(port);
    QTRY_COMPARE_WITH_TIMEOUT(second.frames.size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(first.frames.size(), 2, 10000);
    QCOMPARE(log->count(QStringLiteral("Client Connected")), 2);
}

void tst_tcpSampler::noPortNoServer_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("none") << "";
    // Not "any free port": clients could never know where to connect.
    QTest::newRow("zero") << "<port>0</port>";
    QTest::newRow("text") << "<port>auto</port>";
    // The highest TCP port is 65535. Cut to 16 bits, 70000 would turn into the usable port 4464,
    // and -1 in the next row into 65535.
    QTest::newRow("above range") << "<port>70000</port>";
    QTest::newRow("negative") << "<port>-1</port>";
}

// Runs in the test thread, as no client has to be served. Storing an element afterwards checks
// that push mode copes without a server.
void tst_tcpSampler::noPortNoServer()
{
    QFETCH(QString, port);
    tcpSampler s(store);
    s.debug->registerWithClient(log);
    s.configure(xmlElement(QStringLiteral("<sampler><mode>push</mode>%1</sampler>").arg(port)));
    s.start();
    QVERIFY(log->contains(QStringLiteral("No valid port configured: TCP Sample Server not listening")));
    QCOMPARE(s.listeningPort(), quint16(0));
    store->store(QStringLiteral("x"), 1); // pushed to nobody
    QCOMPARE(s.clientCount(), 0);
}

void tst_tcpSampler::listenAddress_data()
{
    QTest::addColumn<QString>("children");
    QTest::addColumn<QString>("bound"); // empty: not listening
    QTest::addColumn<QString>("message");

    const QString none;
    QTest::newRow("loopback by default") << ""
                                         << "127.0.0.1" << none;
    QTest::newRow("IPv6 loopback") << "<address>::1</address>"
                                   << "::1" << none;
    // A second address of the loopback network, so the row tells a setting that is used from the
    // default 127.0.0.1.
    QTest::newRow("tag in capitals") << "<Address>127.0.0.2</Address>"
                                     << "127.0.0.2" << none;
    // Names are not looked up: even localhost is refused.
    QTest::newRow("host name") << "<address>localhost</address>"
                               << ""
                               << "Address \"localhost\" is not valid: TCP Sample Server not listening";
    // An empty element differs from a missing one: without it the sampler falls back to loopback,
    // with it the sampler does not listen.
    QTest::newRow("empty") << "<address></address>"
                           << ""
                           << "Address \"\" is not valid: TCP Sample Server not listening";
}

// Address and port are read right after start, without the event loop, so binding has to succeed
// or fail within that call.
void tst_tcpSampler::listenAddress()
{
    QFETCH(QString, children);
    QFETCH(QString, bound);
    QFETCH(QString, message);

    tcpSampler s(store);
    s.debug->registerWithClient(log);
    s.configure(xmlElement(
        QStringLiteral("<sampler><port>%1</port><mode>push</mode>%2</sampler>").arg(freeTcpPort()).arg(children)));
    s.start();
    QCOMPARE(s.listeningAddress(), bound.isEmpty() ? QHostAddress() : QHostAddress(bound));
    QCOMPARE(s.listeningPort() != 0, !bound.isEmpty());
    if (!message.isEmpty())
        QVERIFY2(log->contains(message), qPrintable(log->texts().join('|')));
}

// Both ends of each connection belong to this process, so a socket left open on either side shows
// in its list of open files.
void tst_tcpSampler::manyConnectionsLeaveNothingBehind()
{
    store->store(QStringLiteral("k"), 1);
    const quint16 port = startSampler(QStringLiteral("<mode>push</mode><key>k</key>"));
    QVERIFY(port != 0);
    // Taken once the server listens, so its own socket and its thread's descriptors are part of
    // the base. On Linux each entry of this folder is one open descriptor.
    const int fdsBefore
        = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
    for (int i = 0; i < 1000; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(s.waitForConnected(10000));
        s.disconnectFromHost();
        // The socket may already be closed at this point, and waitForDisconnected returns false
        // for an unconnected socket, which would fail the test.
        if (s.state() != QAbstractSocket::UnconnectedState)
            QVERIFY(s.waitForDisconnected(10000));
    }
    // The sampler takes connections in later than the clients see them. Waiting for all 1000 keeps
    // a passing count of 0 from being read too early.
    QTRY_COMPARE_WITH_TIMEOUT(log->count(QStringLiteral("Client Connected")), 1000, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(clientCount(), 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size()
            <= fdsBefore + 2,
        20000);
}

// One client reads and one stalls while large elements are pushed. The stalled one has to be
// dropped, once, and the other served on without a gap in its frames.
void tst_tcpSampler::slowClientIsDropped()
{
    const qint64 limit = 256 * 1024;
    // No key is configured, so there is no snapshot and the reader's frames are just the pushed
    // ones: one after i = 0, two after i = 1.
    const quint16 port = startSampler(QStringLiteral("<mode>push</mode>"), limit);
    QVERIFY(port != 0);
    frameClient keeper(port); // keeps up
    QTcpSocket stalled;
    stalled.setReadBufferSize(1); // never takes more than a byte off the socket
    stalled.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(stalled.waitForConnected(10000));
    QTRY_COMPARE_WITH_TIMEOUT(log->count(QStringLiteral("Client Connected")), 2, 10000);

    // Far more than the socket buffers of the system hold, in frames well below the limit.
    const QString big(16 * 1024, QLatin1Char('x'));
    const QString dropped = QStringLiteral(" dropped: more than %1 bytes unsent").arg(limit);
    // Each element waits until the reading client has it, so only the stalled one falls behind.
    for (int i = 0; i < 5000 && log->texts().filter(dropped).isEmpty(); ++i) {
        store->store(QStringLiteral("big"), big + QString::number(i));
        QVERIFY(QTest::qWaitFor([&]() { return keeper.frames.size() == i + 1; }, 10000));
    }
    QTRY_COMPARE_WITH_TIMEOUT(log->texts().filter(dropped).size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(clientCount(), 1, 10000);
    store->store(QStringLiteral("after"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(keeper.keys().contains(QStringLiteral("after")), 20000);
    QVERIFY(!keeper.broken);
}

void tst_tcpSampler::slowClientReconnectingLogsAHandful()
{
    // A client that keeps falling behind and coming back, dropped every 20 minutes
    // of the faked clock for an hour, then no more.
    std::atomic<qint64> clockMs { 0 };
    // The sampler's thread reads the clock while the test moves it, hence the atomic.
    repeatedFailure::useClock([&clockMs]() { return clockMs.load(); });
    const qint64 limit = 256 * 1024;
    const quint16 port = startSampler(QStringLiteral("<mode>push</mode>"), limit);
    QVERIFY(port != 0);
    frameClient keeper(port);
    QTRY_COMPARE_WITH_TIMEOUT(log->count(QStringLiteral("Client Connected")), 1, 10000);
    const QString big(16 * 1024, QLatin1Char('x'));
    int sent = 0;
    // Sends one element and waits until the reading client has it, so that client stays clear of
    // the limit. sent runs on over all the drops, because keeper.frames is never emptied.
    const auto push = [&]() {
        store->store(QStringLiteral("big"), big + QString::number(sent++));
        return QTest::qWaitFor([&]() { return keeper.frames.size() == sent; }, 10000);
    };
    for (int drop = 0; drop < 4; ++drop) {
        // Set before the client connects, so the four drops fall at 0, 20, 40 and 60 minutes.
        clockMs = qint64(drop) * 20 * 60000;
        QTcpSocket stalled;
        stalled.setReadBufferSize(1);
        stalled.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(stalled.waitForConnected(10000));
        // The loop below runs only while two clients are counted, so the server has to have taken
        // in the new one first.
        QTRY_COMPARE_WITH_TIMEOUT(clientCount(), 2, 10000);
        for (int i = 0; i < 5000 && clientCount() == 2; ++i)
            QVERIFY(push());
        QTRY_COMPARE_WITH_TIMEOUT(clientCount(), 1, 10000);
    }
    // An hour without a drop ends them.
    clockMs = clockMs + tcpSampler::dropsEndAfterMs;
    // Makes the sampler work once more after the clock has moved; the line that closes the series
    // is expected in the log after this.
    QVERIFY(push());
    // The clock function refers to the local clockMs and the sampler runs on until cleanup, so it
    // is taken out while that variable still exists.
    repeatedFailure::useClock(nullptr);

    QStringList shown;
    for (const debugMessage &m : log->messages()) {
        if (m.level <= 1)
            shown.append(m.debugData);
    }
    // Five clients connect, the reader and four stalled ones, but only two lines may show at these
    // levels; the reconnections must not fill the log.
    QCOMPARE(shown.filter(QStringLiteral("Client Connected")).size(), 2);
    // Each reconnection comes from another port, so the summaries name the address alone. Only the
    // first drop is told with its port.
    const QString kind = QStringLiteral("Clients at 127.0.0.1 dropped: more than %1 bytes unsent").arg(limit);
    const QStringList drops = shown.filter(QStringLiteral("dropped"));
    QVERIFY2(drops.size() == 3, qPrintable(drops.join(QStringLiteral(" | "))));
    QVERIFY2(drops.at(0).startsWith(QStringLiteral("Client 127.0.0.1:")), qPrintable(drops.at(0)));
    // The drops at 20, 40 and 60 minutes, the first one having had its own line.
    QCOMPARE(drops.at(1), kind + QStringLiteral(" - 3 more times in the last hour"));
    // Counted from the first drop at 0 to the last at 60 minutes; the quiet hour that closes the
    // series is not included.
    QCOMPARE(drops.at(2), kind + QStringLiteral(" - back after 3600 s"));
    QVERIFY(!keeper.broken);
}

// An application without a GUI is enough: it supplies the event loop that the sockets and waits
// need.
QTEST_GUILESS_MAIN(tst_tcpSampler)
#include "tst_tcpSampler.moc"
