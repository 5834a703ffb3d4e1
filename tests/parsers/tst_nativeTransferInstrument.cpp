/*
 * Runs a nativeTransferInstrument against a local TCP server that plays the peer, and checks that
 * elements serialised into the stream reach the datastore with key, type and value intact. One
 * test wires the mirror by hand on the test's own thread, another lets eventLoop build it from a
 * config file and run it on a different thread. Both send the same damaged stream, then drop the
 * connection to see mirroring resume. A third test covers an interface name that matches nothing.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "captureDebugClient.h"
#include "xmlElement.h"
#include "datastore.h"
#include "datastoreElementType.h"
#include "debugComponent.h"
#include "eventLoop.h"
#include "interface.h"
#include "nativeTransferInstrument.h"
#include "tcpInterface.h"

namespace
{

// The elements a peer sends, one of each value type a frame carries.
QList<datastoreElementType> sentElements()
{
    // 54.25 and 1.5 are exact in binary, so comparing for equality is sound. 4000000000 exceeds
    // the signed 32-bit maximum of 2147483647 and -3 is negative, so a mix-up of signedness shows.
    return { datastoreElementType(QStringLiteral("flowTemperature"), 54.25),
        datastoreElementType(QStringLiteral("pumpOn"), true), datastoreElementType(QStringLiteral("zoneCount"), -3),
        datastoreElementType(QStringLiteral("uptime"), 4000000000u),
        datastoreElementType(QStringLiteral("pressure"), 1.5f),
        datastoreElementType(QStringLiteral("status"), QStringLiteral("Heating on")) };
}

// The stream a peer's sample server might send: frames cut at odd places,
// with garbage and a frame whose checksum is wrong in between.
QByteArray peerStream()
{
    // The length is given because the first byte is zero and would otherwise end the string there:
    // 2 bytes plus the 7 letters make 9.
    QByteArray bytes("\x00\x13garbage", 9);
    const QList<datastoreElementType> elements = sentElements();
    for (int i = 0; i < elements.size(); ++i) {
        bytes += elements.at(i).serialise();
        // The broken frame follows the third element, so the last three arrive only if the reader
        // finds its way back to a frame start.
        if (i == 2) {
            QByteArray broken = datastoreElementType(QStringLiteral("brokenKey"), 7).serialise();
            // XOR with a non-zero value changes the byte whatever it was, so the damage never
            // depends on the frame's contents.
            broken[broken.size() - 1] = char(broken.at(broken.size() - 1) ^ 0x5A);
            bytes += broken + "\xAB";
        }
    }
    return bytes;
}

void sendInPieces(QTcpSocket *peer, const QByteArray &bytes)
{
    // The last piece may be shorter, as mid() stops at the end. TCP may still join pieces on the
    // way, so the receiver's cuts can vary.
    for (int at = 0; at < bytes.size(); at += 7) {
        peer->write(bytes.mid(at, 7));
        peer->flush();
    }
}

// A failing check returns from this helper only; the calling test is marked as failed but runs on.
void verifyMirrored(const datastore &store)
{
    for (const datastoreElementType &sent : sentElements()) {
        bool found = false;
        const datastoreElementType got = store.queryElement(sent.key, &found);
        QVERIFY2(found, qPrintable(sent.key));
        // The type is compared separately because QVariant's equality may convert between numeric
        // types, so an int could pass for a double.
        QCOMPARE(got.value.userType(), sent.value.userType());
        QCOMPARE(got.value, sent.value);
    }
    // Starts as true, so the check below passes only if the query itself clears it.
    bool found = true;
    store.queryElement(QStringLiteral("brokenKey"), &found);
    QVERIFY(!found);
}

// Kept at file level because a Qt message handler is a plain function and cannot carry state of
// its own.
QStringList qtWarnings;

void recordWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        qtWarnings.append(text);
}

} // namespace

class tst_nativeTransferInstrument : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void mirrorsPeerFrames();
    void withoutInterface();
    void assembledOnItsThread();
};

void tst_nativeTransferInstrument::initTestCase()
{
    // Queued signals between threads can only carry argument types that Qt's meta-type system
    // knows.
    qRegisterMetaType<datastoreElementType>("datastoreElementType");
}

void tst_nativeTransferInstrument::mirrorsPeerFrames()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, so the server must listen before serverPort() goes
    // into the configuration.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    datastore store;
    tcpInterface iface;
    iface.configure(xmlElement(QStringLiteral("<interface><name>peer</name><mode>client</mode><ip>127.0.0.1</ip>"
                                              "<port>%1</port><reconnectTimeout>300</reconnectTimeout></interface>")
            .arg(server.serverPort())));
    QList<interface *> ifaces({ &iface });
    nativeTransferInstrument mirror(&store, &ifaces);
    QCOMPARE(mirror.name, QStringLiteral("nativeTransfer"));
    mirror.configure(xmlElement(QStringLiteral("<instrument type=\"nativetransfer\"><interface>peer</interface>"
                                               "<dataprepend>ignored</dataprepend></instrument>")));
    QSignalSpy published(&mirror, &instrument::resultAvailable);
    QVERIFY(published.isValid());
    mirror.start();

    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket *peer = server.nextPendingConnection();
    sendInPieces(peer, peerStream());
    // The waiting macro keeps the event loop running, which the mirror's socket needs as it lives
    // on this thread.
    QTRY_COMPARE_WITH_TIMEOUT(store.getKeys().size(), sentElements().size(), 10000);
    verifyMirrored(store);
    // Keys are stored as the peer sent them, without the prefix.
    QVERIFY(!store.getKeys().filter(QStringLiteral("ignored")).size());

    // After the peer drops and comes back, mirroring goes on.
    peer->close();
    // Polled rather than blocked on, because the client's reconnect also depends on this thread's
    // event loop.
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 10000);
    peer = server.nextPendingConnection();
    peer->write(datastoreElementType(QStringLiteral("afterReconnect"), 1).serialise());
    QTRY_VERIFY_WITH_TIMEOUT(store.queryElement(QStringLiteral("afterReconnect")).value == QVariant(1), 10000);
}

void tst_nativeTransferInstrument::withoutInterface()
{
    datastore store;
    QList<interface *> ifaces;
    captureDebugClient log;
    nativeTransferInstrument mirror(&store, &ifaces);
    // Registered before configure() and start(), so the exact comparison below covers messages
    // from both.
    mirror.debug->registerWithClient(&log);
    mirror.configure(xmlElement(QStringLiteral("<instrument><interface>missing</interface></instrument>")));
    mirror.start();
    QCOMPARE(log.texts(), QStringList({ QStringLiteral("Interface not defined for instrument") }));
}

void tst_nativeTransferInstrument::assembledOnItsThread()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("config.xml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("<telemetrydevice>"
                                "<interface type=\"TCP\"><name>peer</name><mode>client</mode><ip>127.0.0.1</ip>"
                                "<port>%1</port><reconnectTimeout>300</reconnectTimeout></interface>"
                                "<instrument type=\"nativetransfer\"><interface>peer</interface></instrument>"
                                "</telemetrydevice>")
            .arg(server.serverPort())
            .toUtf8());
    // Closing writes out buffered text, which must be on disk before configureSystem() opens the
    // file by name.
    config.close();

    // Objects used across threads the wrong way make Qt complain; it must not.
    qtWarnings.clear();
    // Installed before the objects are built, so complaints from construction and thread moves
    // count as well.
    const QtMessageHandler previous = qInstallMessageHandler(recordWarnings);
    datastore store;
    debugComponent root;
    eventLoop assembler(&store, &root, nullptr, nullptr, nullptr);
    QVERIFY(assembler.configureSystem(config.fileName()));
    QCOMPARE(assembler.interfaces().size(), 1);
    QCOMPARE(assembler.instruments().size(), 1);
    assembler.start();

    QVERIFY(server.waitForNewConnection(10000));
    QTcpSocket *peer = server.nextPendingConnection();
    // The interface went along with its instrument, so its socket and timers work there.
    QCOMPARE(assembler.interfaces().first()->thread(), assembler.instruments().first()->thread());
    // Equal threads alone would also hold if nothing had been moved; this rules that out.
    QVERIFY(assembler.interfaces().first()->thread() != QThread::currentThread());
    sendInPieces(peer, peerStream());
    QTRY_COMPARE_WITH_TIMEOUT(store.getKeys().size(), sentElements().size(), 10000);
    verifyMirrored(store);

    peer->close();
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 10000);
    peer = server.nextPendingConnection();
    peer->write(datastoreElementType(QStringLiteral("afterReconnect"), 2).serialise());
    QTRY_VERIFY_WITH_TIMEOUT(store.queryElement(QStringLiteral("afterReconnect")).value == QVariant(2), 10000);
    // Threads stop while the handler is still in place, so warnings during shutdown are recorded
    // before the list is compared.
    assembler.stopThreads();
    qInstallMessageHandler(previous);
    QCOMPARE(qtWarnings, QStringList());
}

QTEST_MAIN(tst_nativeTransferInstrument)
#include "tst_nativeTransferInstrument.moc"
