#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"
#include "debugMessage.h"
#include "debugStreamReader.h"
#include "eventLoop.h"
#include "networkDebugClient.h"
#include "networkDebugServer.h"
#include "outputCapture.h"
#include "thingsboardRPC.h"

namespace
{

// An upper bound; the waits return as soon as their condition holds.
const int waitMs = 10000;
// A distinctive string, so that searching the output for it cannot match by chance.
const QString token = QStringLiteral("Zz9Yy8Xx7Ww6Vv5Uu4Tt");

// The assembler with a log tree whose root is captured, reading one config.xml.
class assembly
{
public:
    // The order matters: the root gets its client before the store joins and before
    // configureSystem() runs, so messages logged during configuration are captured. The result is
    // kept in loaded for the tests to check.
    explicit assembly(const QString &elements)
    {
        root.configure(QStringLiteral("Heating Control System"), 0, -1);
        root.registerWithClient(&log);
        root.addChild(store.debug.get());
        assembler = std::make_unique<eventLoop>(&store, &root, nullptr, nullptr, nullptr);
        const QString name = dir.filePath(QStringLiteral("config.xml"));
        QFile f(name);
        if (f.open(QIODevice::WriteOnly))
            f.write(("<telemetrydevice>" + elements + "</telemetrydevice>").toUtf8());
        // Closing flushes the buffered text, so configureSystem() reads the whole file by name.
        f.close();
        loaded = assembler->configureSystem(name);
    }
    QTemporaryDir dir;
    captureDebugClient log;
    debugComponent root;
    datastore store;
    // Declared after the store and the root it points to, so it is destroyed before them.
    std::unique_ptr<eventLoop> assembler;
    bool loaded = false;
};

// Collects component names from registrations until count have arrived or the time is up. The wait
// processes events between attempts, which lets the sending side work, and the reader outlives the
// attempts so a message split over two reads is joined. After a timeout the list is simply shorter
// and the caller's comparison fails.
QStringList registeredNames(QTcpSocket &socket, int count)
{
    debugStreamReader reader;
    QStringList names;
    (void)QTest::qWaitFor(
        [&]() {
            reader.append(socket.readAll());
            debugMessage m;
            while (reader.next(&m))
                if (m.messageType == debugMessage::registration)
                    names.append(m.componentName);
            return names.size() >= count;
        },
        waitMs);
    return names;
}

} // namespace

class tst_diagnosticsConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nothingWithoutElements();
    void logServerStreamsTheTree();
    void logServerRefused_data();
    void logServerRefused();
    void logClientStreamsTheTree();
    void configurationWarningsReachTheLog();
    void rpcQueryNeverLogsTheToken();
};

// The objects are created as children of the assembler, so findChild() tells whether an element
// had an effect.
void tst_diagnosticsConfig::nothingWithoutElements()
{
    assembly a { QString() };
    QVERIFY(a.loaded);
    QVERIFY(!a.assembler->findChild<networkDebugServer *>());
    QVERIFY(!a.assembler->findChild<networkDebugClient *>());
    QVERIFY(!a.assembler->findChild<thingsboardRPC *>());
}

void tst_diagnosticsConfig::logServerStreamsTheTree()
{
    // Port 0 lets the system choose a free port, read back below through serverPort(). The tag is
    // in mixed case here and in lower case in the refused rows; both are recognised.
    assembly a(QStringLiteral("<LogServer><port>0</port><loglevel>1</loglevel></LogServer>"));
    auto *server = a.assembler->findChild<networkDebugServer *>();
    QVERIFY(server);
    QCOMPARE(server->logLevel, 1);
    QVERIFY(a.log.contains(QStringLiteral("Log server listening on 127.0.0.1 port %1").arg(server->serverPort())));

    // The viewer connects after the tree was built, so the server has to send it the earlier
    // registrations, root first.
    QTcpSocket viewer;
    viewer.connectToHost(QHostAddress::LocalHost, quint16(server->serverPort()));
    QVERIFY(viewer.waitForConnected(waitMs));
    QCOMPARE(registeredNames(viewer, 8),
        QStringList({ QStringLiteral("Heating Control System"), QStringLiteral("Data Store"), QStringLiteral("Alarms"),
            QStringLiteral("Network"), QStringLiteral("Actions"), QStringLiteral("Cleanup"), QStringLiteral("Samplers"),
            QStringLiteral("Instruments") }));
}

void tst_diagnosticsConfig::logServerRefused_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("message");
    QTest::newRow("bad address") << QStringLiteral("<logserver><address>nowhere</address></logserver>")
                                 << QStringLiteral("Log server address nowhere is not valid");
    // The address is from a range reserved for documentation, so listening on it fails. The
    // expected text stops before the system's own error message, which varies.
    QTest::newRow("foreign address") << QStringLiteral(
        "<logserver><address>192.0.2.1</address><port>0</port></logserver>")
                                     << QStringLiteral("Log server could not listen on 192.0.2.1 port 0: ");
    // Out of range or not a number: never wrapped round to another port.
    QTest::newRow("server port above range") << QStringLiteral("<logserver><port>70000</port></logserver>")
                                             << QStringLiteral("Log server port \"70000\" is not valid");
    QTest::newRow("server port -1") << QStringLiteral("<logserver><port>-1</port></logserver>")
                                    << QStringLiteral("Log server port \"-1\" is not valid");
    QTest::newRow("server port text") << QStringLiteral("<logserver><port>any</port></logserver>")
                                      << QStringLiteral("Log server port \"any\" is not valid");
    QTest::newRow("client port above range")
        << QStringLiteral("<logclient><host>127.0.0.1</host><port>88000</port></logclient>")
        << QStringLiteral("Log client port \"88000\" is not valid");
    // Port 0 is refused here although the server takes it: one can listen on a port the system
    // picks, but not connect to it.
    QTest::newRow("client port 0") << QStringLiteral("<logclient><host>127.0.0.1</host><port>0</port></logclient>")
                                   << QStringLiteral("Log client port \"0\" is not valid");
    QTest::newRow("client without host") << QStringLiteral("<logclient><port>4567</port></logclient>")
                                         << QStringLiteral("Log client has no host");
    QTest::newRow("rpc without token") << QStringLiteral("<thingsboardrpc><host>example.org</host></thingsboardrpc>")
                                       << QStringLiteral("ThingsBoard RPC query needs a host and an apikey");
}

// A refused element costs just its own object: the configuration as a whole still loads, and the
// reason is logged.
void tst_diagnosticsConfig::logServerRefused()
{
    QFETCH(QString, element);
    QFETCH(QString, message);
    assembly a(element);
    QVERIFY(a.loaded);
    QVERIFY(!a.assembler->findChild<networkDebugServer *>());
    QVERIFY(!a.assembler->findChild<networkDebugClient *>());
    QVERIFY(!a.assembler->findChild<thingsboardRPC *>());
    // filter() matches part of a text, so a message may continue after the expected words. On
    // failure the whole log is shown.
    QVERIFY2(!a.log.texts().filter(message).isEmpty(), qPrintable(a.log.texts().join(QLatin1Char('|'))));
}

// The interface and its power control are configured before an instrument
// takes them into the tree.
void tst_diagnosticsConfig::configurationWarningsReachTheLog()
{
    // The instrument names the interface "link", which is what brings the interface and its power
    // control into the log tree. Each of the three bad values is replaced by a default.
    assembly a(QStringLiteral("<interface type='tcp'><name>link</name><mode>client</mode><ip>127.0.0.1</ip>"
                              "<port>9</port><reconnent>0</reconnent><connecttimeout>-1</connecttimeout>"
                              "<power><pin>5</pin><on><mode>1</mode><interval>0</interval></on></power></interface>"
                              "<instrument type='nativetransfer'><name>remote</name><interface>link</interface>"
                              "</instrument>"));
    QVERIFY(a.loaded);
    const QStringList texts = a.log.texts();
    // Exactly one copy of each: none would mean the warning was lost while the interface had no
    // client, two that it was repeated on joining.
    for (const QString &warning : { QStringLiteral("Invalid reconnent \"0\", using 30000 ms"),
             QStringLiteral("Invalid connecttimeout \"-1\", using 5000 ms"),
             QStringLiteral("Invalid interval \"0\", using 600000 ms") })
        QVERIFY2(texts.count(warning) == 1, qPrintable(warning + QLatin1String(" in ") + texts.join(QLatin1Char('|'))));
}

void tst_diagnosticsConfig::logClientStreamsTheTree()
{
    // Listening comes first because the configuration needs the port number.
    QTcpServer collector;
    QVERIFY(collector.listen(QHostAddress::LocalHost, 0));
    assembly a(
        QStringLiteral("<logclient><host>127.0.0.1</host><port>%1</port></logclient>").arg(collector.serverPort()));
    QVERIFY(a.assembler->findChild<networkDebugClient *>());
    QVERIFY(collector.waitForNewConnection(waitMs));
    // The server is the parent of the socket. Declared later, the pointer deletes the socket
    // first, and the server no longer knows it when it goes.
    std::unique_ptr<QTcpSocket> peer(collector.nextPendingConnection());
    QCOMPARE(registeredNames(*peer, 4).first(), QStringLiteral("Heating Control System"));
}

void tst_diagnosticsConfig::rpcQueryNeverLogsTheToken()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const int port = closed.serverPort();
    closed.close();
    outputCapture out(stdout);
    assembly a(QStringLiteral("<thingsboardrpc><host>127.0.0.1:%1</host><apikey>%2</apikey><retrydelay>0</retrydelay>"
                              "</thingsboardrpc>")
            .arg(port)
            .arg(token));
    QVERIFY(a.assembler->findChild<thingsboardRPC *>());
    QVERIFY(a.log.contains(QStringLiteral("ThingsBoard RPC query polling 127.0.0.1:%1").arg(port)));
    QVERIFY(out.waitFor(QStringLiteral("Network reply error - ")));
    // A retry delay of 0 is raised to the floor, so no second attempt comes at once.
    QTest::qWait(300);
    QCOMPARE(out.text().count(QStringLiteral("Network reply error - ")), 1);
    QVERIFY(!out.text().contains(token));
    for (const QString &text : a.log.texts())
        QVERIFY(!text.contains(token));
}

QTEST_MAIN(tst_diagnosticsConfig)
#include "tst_diagnosticsConfig.moc"
