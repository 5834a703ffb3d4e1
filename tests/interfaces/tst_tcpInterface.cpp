/*
 * Exercises tcpInterface over loopback, with a QTcpServer in the same process playing the peer, so
 * both ends share one event loop. The tests configure the client through XML, attach a log client
 * and signal spies, open, and judge by log texts and signal counts. Retrying is checked from both
 * sides: an unusable mode or port schedules nothing, while a refused or closed connection leads to
 * further attempts. The fixed waits are chosen against the configured delays, so a change to one
 * needs a look at the other.
 */
#include <QDomDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "captureDebugClient.h"
#include "xmlElement.h"
#include "debugComponent.h"
#include "freePort.h"
#include "tcpInterface.h"

namespace
{

// A loopback client that retries every 300 ms, with extra added as raw XML. extra is filled in
// last, so a percent sign within it is not taken for a place marker.
QString clientConfig(quint16 port, const QString &extra = QString())
{
    return QStringLiteral("<interface type=\"tcp\"><mode>client</mode><ip>127.0.0.1</ip><port>%1</port>"
                          "<reconnectTimeout>300</reconnectTimeout>%2</interface>")
        .arg(port)
        .arg(extra);
}

} // namespace

class tst_tcpInterface : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Slots ending in _data supply the rows for the test of the same name, which Qt Test then runs
    // once for each row.
    void refusesToOpen_data();
    void refusesToOpen();
    void connectAndExchange();
    void peerCloseReconnects();
    void refusedIsRetried();
    void unusableDelaysKeepDefaults_data();
    void unusableDelaysKeepDefaults();
};

void tst_tcpInterface::refusesToOpen_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("message");
    // The mode is judged before the port: this row has a port and an address and still gets the
    // message about the mode.
    QTest::newRow("no mode") << "<ip>127.0.0.1</ip><port>1</port>"
                             << "No interface mode specified, cannot open a port.";
    // An unknown word counts as no mode at all, whereas "Server" in the next row is recognised, in
    // any letter case, and refused with a message of its own.
    QTest::newRow("mode peer") << "<mode>peer</mode><port>1</port>"
                               << "No interface mode specified, cannot open a port.";
    QTest::newRow("server") << "<mode>Server</mode><port>1</port>"
                            << "Server mode is not supported, cannot open a port.";
    QTest::newRow("client without port") << "<mode>client</mode><ip>127.0.0.1</ip>"
                                         << "No valid port specified, cannot open a connection.";
    QTest::newRow("client, port 0") << "<mode>client</mode><port>0</port>"
                                    << "No valid port specified, cannot open a connection.";
    // Valid ports end at 65535. Cut to 16 bits, 70000 would become 4464 and look usable, so the
    // range has to be checked on the full number.
    QTest::newRow("client, port 70000") << "<mode>CLIENT</mode><port>70000</port>"
                                        << "No valid port specified, cannot open a connection.";
}

void tst_tcpInterface::refusesToOpen()
{
    QFETCH(QString, keys);
    QFETCH(QString, message);
    captureDebugClient log;
    tcpInterface iface;
    iface.debug->registerWithClient(&log);
    // With a delay of 100 ms a retry scheduled by mistake would show up within the 400 ms wait
    // below.
    iface.configure(
        xmlElement(QStringLiteral("<interface>%1<reconnectTimeout>100</reconnectTimeout></interface>").arg(keys)));
    QSignalSpy results(&iface, &interface::resultAvailable);
    QVERIFY(results.isValid());
    QVERIFY(!iface.open(QIODevice::ReadWrite));
    // No line about connecting follows the refusal, so the configuration is rejected before a
    // connection is tried.
    QCOMPARE(log.texts(), QStringList({ QStringLiteral("Attempting to open TCP connection."), message }));
    // Nothing is scheduled: no second attempt follows.
    QTest::qWait(400);
    QCOMPARE(log.count(QStringLiteral("Attempting to open TCP connection.")), 1);
    QCOMPARE(results.count(), 0);
    QCOMPARE(iface.handle(), -1);
    QVERIFY(!iface.canReturnHandle());
}

void tst_tcpInterface::connectAndExchange()
{
    QTcpServer server;
    // Port 0 lets the system pick a free one, so serverPort() is meaningful only after listen().
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    captureDebugClient log;
    tcpInterface iface;
    iface.debug->registerWithClient(&log);
    // Keys in any letter case.
    iface.configure(
        xmlElement(clientConfig(server.serverPort(), QStringLiteral("<CONNECTTIMEOUT>4000</CONNECTTIMEOUT>"))));
    QCOMPARE(iface.name(), QStringLiteral("TCPInterface"));
    QCOMPARE(iface.type(), QStringLiteral("tcp"));
    QSignalSpy connected(&iface, &interface::interfaceConnected);
    QSignalSpy results(&iface, &interface::resultAvailable);
    QVERIFY(connected.isValid() && results.isValid());

    // open() waits for the connection, so log and signal are complete when it returns. The server
    // has not accepted anything yet: on loopback the system completes the connection in the listen
    // queue.
    QVERIFY(iface.open(QIODevice::ReadOnly));
    QCOMPARE(log.texts(),
        QStringList({ QStringLiteral("Attempting to open TCP connection."),
            QStringLiteral("Attempting to connect to 127.0.0.1:%1").arg(server.serverPort()),
            QStringLiteral("Connection established") }));
    QCOMPARE(connected.count(), 1);
    QCOMPARE(results.count(), 0);
    QVERIFY(iface.isOpen());

    log.clear();
    // Opening an open interface succeeds and logs the attempt, but neither connects again nor
    // repeats the signal.
    QVERIFY(iface.open(QIODevice::ReadWrite));
    QCOMPARE(log.texts(), QStringList({ QStringLiteral("Attempting to open TCP connection.") }));
    QCOMPARE(connected.count(), 1);

    QVERIFY(server.waitForNewConnection(5000));
    // The socket is a child of the server and is deleted with it, so the test must not delete it.
    QTcpSocket *peer = server.nextPendingConnection();
    QVERIFY(peer);

    // Opened for writing too, although the caller asked for reading only.
    QCOMPARE(iface.write(QByteArray("to peer")), qint64(7));
    QByteArray atPeer;
    QTRY_VERIFY_WITH_TIMEOUT((atPeer += peer->readAll()).size() >= 7, 10000);
    QCOMPARE(atPeer, QByteArray("to peer"));

    QSignalSpy ready(&iface, &interface::readyRead);
    QVERIFY(ready.isValid());
    // The hex escape ends at the blank, which gives 2 + 10 = 12 bytes, the size awaited below.
    peer->write("\xAB\xCD from peer");
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += iface.readAll()).size() >= 12, 10000);
    QCOMPARE(received, QByteArray("\xAB\xCD from peer"));
    QVERIFY(ready.count() >= 1);
}

void tst_tcpInterface::peerCloseReconnects()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    captureDebugClient log;
    tcpInterface iface;
    iface.debug->registerWithClient(&log);
    iface.configure(xmlElement(clientConfig(server.serverPort())));
    QSignalSpy connected(&iface, &interface::interfaceConnected);
    QVERIFY(connected.isValid());
    QVERIFY(iface.open(QIODevice::ReadWrite));
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket *peer = server.nextPendingConnection();
    QVERIFY(peer);

    // Cleared here so that the counts below cover what follows the disconnect and leave out the
    // first open.
    log.clear();
    peer->close();
    QVERIFY(log.waitFor(QStringLiteral("Socket Disconnected"), 10000));
    QCOMPARE(iface.readAll(), QByteArray());

    // One pending attempt, after the configured delay, that succeeds on the same socket.
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 10000);
    // The client can be connected before the server has handled its own event, so this is waited
    // for and not checked at once.
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 10000);
    QCOMPARE(log.count(QStringLiteral("Socket Disconnected")), 1);
    QCOMPARE(log.count(QStringLiteral("Attempting to open TCP connection.")), 1);
    QCOMPARE(log.count(QStringLiteral("Failed to connect")), 0);
    QVERIFY(iface.isOpen());
    // No further attempt is left pending behind the successful one.
    QTest::qWait(700);
    // 700 ms is more than twice the 300 ms delay, so a leftover timer would have raised the count
    // to 2.
    QCOMPARE(log.count(QStringLiteral("Attempting to open TCP connection.")), 1);
}

void tst_tcpInterface::refusedIsRetried()
{
    // The port is free at the moment of probing but not reserved. Another process may take it,
    // which is why both places below skip instead of failing.
    const quint16 port = freeTcpPort();
    QVERIFY(port != 0);
    captureDebugClient log;
    tcpInterface iface;
    iface.debug->registerWithClient(&log);
    iface.configure(xmlElement(clientConfig(port)));
    QSignalSpy connected(&iface, &interface::interfaceConnected);
    QVERIFY(connected.isValid());

    if (iface.open(QIODevice::ReadWrite))
        QSKIP("Another process took the probed port");
    QCOMPARE(log.texts().last(), QStringLiteral("Failed to connect"));
    // Without a connection write() accepts nothing and says so with 0, not with the error value
    // -1.
    QCOMPARE(iface.write(QByteArray("nobody")), qint64(0));
    // The first failure comes from open() itself, so a count of 3 means at least two retries by
    // the timer.
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("Failed to connect")) >= 3, 10000);
    // Both counts are taken without handling events in between, so no attempt can slip in and make
    // them differ.
    QCOMPARE(log.count(QStringLiteral("Attempting to connect to 127.0.0.1:%1").arg(port)),
        log.count(QStringLiteral("Attempting to open TCP connection.")));

    // A server appears on that port: the next retry connects.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, port))
        QSKIP("Another process took the probed port");
    // Exactly one signal in total: the failed attempts before did not announce a connection.
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
    QVERIFY(log.contains(QStringLiteral("Connection established")));
}

void tst_tcpInterface::unusableDelaysKeepDefaults_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("warning");
    QTest::newRow("retry 0") << "<reconnectTimeout>0</reconnectTimeout>"
                             << "Invalid reconnecttimeout \"0\", using 5000 ms";
    QTest::newRow("retry negative") << "<reconnecttimeout>-20</reconnecttimeout>"
                                    << "Invalid reconnecttimeout \"-20\", using 5000 ms";
    // In Qt's blocking calls -1 means to wait without limit, which would hang open() on a silent
    // peer. Both keys are unusable here, and the row looks for the warning about the first.
    QTest::newRow("connect wait forever") << "<connectTimeout>-1</connectTimeout><reconnectTimeout>0</reconnectTimeout>"
                                          << "Invalid connecttimeout \"-1\", using 5000 ms";
}

void tst_tcpInterface::unusableDelaysKeepDefaults()
{
    QFETCH(QString, keys);
    QFETCH(QString, warning);

    captureDebugClient log;
    tcpInterface iface;
    iface.debug->registerWithClient(&log);
    iface.configure(xmlElement(
        QStringLiteral("<interface type=\"tcp\"><mode>client</mode><ip>127.0.0.1</ip><port>%1</port>%2</interface>")
            .arg(freeTcpPort())
            .arg(keys)));
    // The warning is expected from configure() alone, before any attempt to open.
    QVERIFY2(log.contains(warning), qPrintable(log.texts().join('|')));

    // Refused at once on loopback: with a zero delay the retries would follow without pause.
    QVERIFY(!iface.open(QIODevice::ReadWrite));
    // 500 ms is a tenth of the 5000 ms default, so only the attempt made by open() fits in.
    QTest::qWait(500);
    QCOMPARE(log.count(QStringLiteral("Attempting to open TCP connection.")), 1);
}

// No display is needed, but sockets and retry timers depend on the event loop that this main sets
// up.
QTEST_GUILESS_MAIN(tst_tcpInterface)
#include "tst_tcpInterface.moc"
