/*
 * Drives the network worker end to end: actions are posted to it, and the outcome is read from the
 * servers that receive them, the captured log, the published queue length and the upload
 * directory. Each test gets a temporary tree with its own route table and upload directory, found
 * through environment variables that must be set before the worker starts. Tests that need special
 * timing or limits call makeWorker(), adjust the worker and then call startWorker(); the others
 * let startWorker() build it. Requests then go over loopback HTTP to a well-behaved receiver or to
 * a scripted one that fails on demand. Rewriting the route table while the worker runs switches
 * the network on or off.
 */
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "captureDebugClient.h"
#include "debugComponent.h"
#include "netActionInfo.h"
#include "network.h"
#include "repeatedFailure.h"
#include "telemetryReceiver.h"

namespace
{

// Lines of /proc/net/route: addresses, gateway and mask in hexadecimal, in the host's byte order.
const QByteArray defaultVia("eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0");
// Destination, gateway and mask are all zero and the flags are 0001: up, but without the gateway
// bit. A point-to-point link such as this is still a default route, so a check that asked for a
// gateway would miss it.
const QByteArray defaultLink("wg0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0");
// Same as defaultVia except for the flags: 0002 has the gateway bit but lacks the up bit (0001).
const QByteArray defaultDown("eth0\t00000000\t0100000A\t0002\t0\t0\t100\t00000000\t0\t0\t0");
// Destination zero as in a default route, but the mask is FFFFFFFF, so the destination column by
// itself cannot decide.
const QByteArray hostZero("eth0\t00000000\t00000000\t0005\t0\t0\t0\tFFFFFFFF\t0\t0\t0");
const QByteArray lan("eth0\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0");

} // namespace

// An HTTP peer that misbehaves on request: the n-th connection gets the n-th
// behaviour of its script (the last one repeats): a status code to answer,
// "hang" (never answer), "garbage" (a reply that is no HTTP) or "close".
class scriptedServer : public QObject
{
public:
    // Port 0 lets the system pick a free port, which url() reads back, so the server must be
    // listening before url() is called.
    explicit scriptedServer(const QStringList &behaviour) : script(behaviour)
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            // One newConnection signal may stand for several waiting sockets, hence the loop until
            // none is left.
            while (QTcpSocket *s = server.nextPendingConnection())
                accept(s);
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/api/v1/tok/telemetry").arg(server.serverPort()); }
    // Answers every hung request with 200.
    void release()
    {
        // Works on a copy because reply() disconnects the socket, and the disconnected handler
        // removes it from hung, possibly while this loop is still running. The script is replaced
        // as well, so connections accepted from now on are answered with 200.
        const QList<QTcpSocket *> held = hung;
        hung.clear();
        for (QTcpSocket *s : held)
            reply(s, QStringLiteral("200"));
        script = QStringList({ QStringLiteral("200") });
    }

    // Bodies answered with 200, in the order of the answers. Requests that got another status,
    // garbage or a hang do not appear here.
    QList<QByteArray> delivered;
    // Accepted connections, including those closed at once. It is also the index into the script,
    // so it is read before it is incremented.
    int connections = 0;
    int open = 0;
    // High-water mark of open; it shows a limit that was exceeded for a moment even when open has
    // dropped again.
    int maxOpen = 0;

private:
    void accept(QTcpSocket *s)
    {
        // With the script 401, 401, 200 the first two connections get 401, and the third and later
        // ones get 200, since the index stops at 2. The behaviour is fixed here, when the
        // connection is accepted, not when its request arrives.
        const QString behaviour = script.value(qMin(connections, script.size() - 1));
        ++connections;
        maxOpen = qMax(maxOpen, ++open);
        // Connected before the "close" branch below, as close() can emit disconnected straight
        // away and open would otherwise stay one too high. The socket is the sender of this
        // signal, so it is deleted later and not inside its own handler.
        connect(s, &QTcpSocket::disconnected, this, [this, s]() {
            --open;
            hung.removeAll(s);
            s->deleteLater();
        });
        if (behaviour == QLatin1String("close")) {
            s->close();
            return;
        }
        // A request may arrive in several pieces. Each piece is added to the buffer of its socket,
        // and nothing is answered until the headers and the announced number of body bytes are
        // there.
        connect(s, &QTcpSocket::readyRead, this, [this, s, behaviour]() {
            QByteArray &buffer = pending[s];
            buffer += s->readAll();
            const int end = buffer.indexOf("\r\n\r\n");
            const int at = buffer.toLower().indexOf("content-length:");
            if (end < 0 || at < 0)
                return;
            // "content-length:" has 15 characters, so the value starts at at + 15 and runs to the
            // end of that line: "Content-Length: 9" gives " 9", trimmed to 9. The lower-cased copy
            // is used just for finding the position, which is the same in the original bytes.
            const int length = buffer.mid(at + 15, buffer.indexOf('\r', at) - at - 15).trimmed().toInt();
            // The 4 is the blank line that ends the headers. With end at 120 and a length of 9 the
            // request is complete at 133 bytes.
            if (buffer.size() < end + 4 + length)
                return;
            bodies[s] = buffer.mid(end + 4, length);
            // A hung request has been read in full, so the client has nothing left to send and
            // waits for an answer until it is killed or release() is called.
            if (behaviour == QLatin1String("hang"))
                hung.append(s);
            else
                reply(s, behaviour);
        });
    }
    void reply(QTcpSocket *s, const QString &behaviour)
    {
        // No status line at all, so the client cannot read an HTTP status from it.
        if (behaviour == QLatin1String("garbage")) {
            s->write("this is not HTTP\r\n\r\n");
        } else {
            // Recorded before the answer is written, so by the time the client can see its 200 the
            // body is already in delivered.
            if (behaviour == QLatin1String("200"))
                delivered.append(bodies.value(s));
            s->write("HTTP/1.1 " + behaviour.toLatin1() + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        // Closes after the bytes still waiting have been written, so the answer is not cut off.
        s->disconnectFromHost();
    }

    QTcpServer server;
    QStringList script;
    // Sockets whose request was read but left unanswered. A socket leaves the list when it
    // disconnects, so release() does not write to one that is gone.
    QList<QTcpSocket *> hung;
    // Raw bytes received so far on each connection, headers included; bodies holds the part after
    // the headers once it is complete.
    QHash<QTcpSocket *, QByteArray> pending;
    QHash<QTcpSocket *, QByteArray> bodies;
};

// Qt Test runs initTestCase() once, and init() and cleanup() around each test and each row of its
// data table. The pointers below therefore live for one row. A slot whose name ends in _data
// supplies the rows for the test of the same name.
class tst_network : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void routeCheck_data();
    void routeCheck();
    void deliversBodyByteForByte();
    void heldWhileUnreachable_data();
    void heldWhileUnreachable();
    void serverDownThenBack();
    void serverDownForAnHourLogsAHandful_data();
    void serverDownForAnHourLogsAHandful();
    void httpErrorIsNotDelivery_data();
    void httpErrorIsNotDelivery();
    void badPeerKeepsQueue_data();
    void badPeerKeepsQueue();
    void hungTransferIsRestartedAfterItEnds();
    void concurrencyLimit();
    void numberingAndCleanupPositions();
    void unknownRequestType_data();
    void unknownRequestType();
    void unsafeUploadDirectoryIsRefused_data();
    void unsafeUploadDirectoryIsRefused();
    void urlGoesThroughConfigFile();
    void ticketGetsOneAttempt_data();
    void ticketGetsOneAttempt();
    void ticketWithoutRouteIsAnsweredAtOnce();
    void remainingCountsSpooledRecords();

private:
    // A /proc/net/route table of these lines, heading first.
    static QByteArray routeTable(const QList<QByteArray> &routes);
    void setRoutes(const QByteArray &table);
    // A worker with test timing (route check 50 ms), its log and queue length captured.
    void makeWorker(int passMs = 300, int cleanupMs = 60000);
    // Starts the worker (made with the standard test timing when none is yet).
    void startWorker(bool waitForRoute = true);
    static netActionInfo post(const QString &url, const QByteArray &body);
    int published() const;

    QTemporaryDir *tmp = nullptr;
    QString uploadDir;
    network *net = nullptr;
    captureDebugClient *log = nullptr;
    QSignalSpy *queueSpy = nullptr;
    // PATH as it was before the first test. It is put in front of nothing else, so the bin
    // directories of earlier tests do not pile up.
    QByteArray originalPath;
};

void tst_network::initTestCase()
{
    // Registered before a worker exists, so that Qt can carry the type through queued calls and
    // recorded signal arguments.
    qRegisterMetaType<netActionInfo>("netActionInfo");
    originalPath = qgetenv("PATH");
}

void tst_network::init()
{
    tmp = new QTemporaryDir();
    QVERIFY(tmp->isValid());
    // Stand-ins for programs (curl) go first on PATH; the route table the
    // worker reads stands under a root of the test's own.
    QVERIFY(QDir(tmp->path()).mkdir(QStringLiteral("bin")));
    // The bin directory is empty unless a test puts a program there, so a lookup normally falls
    // through to the real curl on the original PATH.
    qputenv("PATH", QFile::encodeName(tmp->filePath(QStringLiteral("bin"))) + ':' + originalPath);
    QVERIFY(QDir(tmp->path()).mkpath(QStringLiteral("proc/net")));
    qputenv("HESTAVAR_SYSROOT", QFile::encodeName(tmp->path()));
    setRoutes(routeTable({ defaultVia, lan }));
    // Just the path: the directory is not created here, so that unsafeUploadDirectoryIsRefused()
    // can put its own there first and the other tests see the worker create it.
    uploadDir = tmp->filePath(QStringLiteral("upload"));
    log = new captureDebugClient();
}

void tst_network::cleanup()
{
    // Taken down against the order of construction: the spy watches the worker, the worker writes
    // to the log and to files below tmp, so each goes before what it uses. net is set to null
    // because startWorker() takes a non-null pointer for a worker already made.
    delete queueSpy;
    queueSpy = nullptr;
    delete net;
    net = nullptr;
    delete log;
    delete tmp;
    // The clock is shared by the whole process, so one installed by a test would otherwise carry
    // over into the next.
    repeatedFailure::useClock(nullptr);
    qputenv("PATH", originalPath);
    qunsetenv("HESTAVAR_SYSROOT");
}

QByteArray tst_network::routeTable(const QList<QByteArray> &routes)
{
    // An empty list gives the heading alone, which routeCheck() uses as a table without routes.
    QByteArray table("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n");
    for (const QByteArray &route : routes)
        table += route + '\n';
    return table;
}

void tst_network::setRoutes(const QByteArray &table)
{
    const QString path = tmp->filePath(QStringLiteral("proc/net/route"));
    // Replaced, not rewritten, so a check never reads half a table.
    QSaveFile routes(path);
    // A failing QVERIFY in a helper returns from the helper alone. The test is marked as failed
    // but its next line still runs.
    QVERIFY(routes.open(QIODevice::WriteOnly));
    routes.write(table);
    // commit() renames the finished file over the old one, so a reader sees either the whole old
    // table or the whole new one.
    QVERIFY(routes.commit());
}

void tst_network::makeWorker(int passMs, int cleanupMs)
{
    // Intervals, upload directory and log are in place before start(), so the first route check is
    // already captured. The worker is not started here, which leaves room for setMaxTransfers() or
    // setKillAfter() in between.
    net = new network();
    net->setIntervals(50, passMs, cleanupMs);
    net->setUploadDirectory(uploadDir);
    net->debug->registerWithClient(log);
    queueSpy = new QSignalSpy(net, &network::resultAvailable);
}

void tst_network::startWorker(bool waitForRoute)
{
    // Keeps a worker the test has already made with its own timing.
    if (!net)
        makeWorker();
    net->start();
    // Tests that begin without a default route pass false, since this wait could not succeed for
    // them.
    if (waitForRoute)
        QTRY_VERIFY_WITH_TIMEOUT(net->isAccessible(), 10000);
}

netActionInfo tst_network::post(const QString &url, const QByteArray &body)
{
    netActionInfo a;
    a.requestType = QStringLiteral("post");
    a.dataType = QStringLiteral("application/json");
    a.URI = url;
    a.msgData = body;
    return a;
}

int tst_network::published() const
{
    // Negative results cannot be mistaken for a queue length: -1 means nothing was published yet,
    // -2 that the last signal was about something other than the remaining messages.
    if (queueSpy->isEmpty())
        return -1;
    const QList<QVariant> last = queueSpy->last();
    return last.at(0).toString() == QLatin1String("networkMessagesRemaining") ? last.at(1).toInt() : -2;
}

void tst_network::routeCheck_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<bool>("accessible");
    QTest::addColumn<QString>("message");
    const QString found = QStringLiteral("Default route found - network is accessible");
    const QString none = QStringLiteral("No default route found - no internet access");
    // The default route comes second here, so a check that stopped at the first route would fail
    // this row.
    QTest::newRow("default via a gateway, after another route") << routeTable({ lan, defaultVia }) << true << found;
    QTest::newRow("default on a link, no gateway") << routeTable({ defaultLink }) << true << found;
    QTest::newRow("only a local network") << routeTable({ lan }) << false << none;
    QTest::newRow("default route that is down") << routeTable({ lan, defaultDown }) << false << none;
    // A host route to 0.0.0.0 is not a default: its mask selects one address.
    QTest::newRow("host route to 0.0.0.0") << routeTable({ hostZero }) << false << none;
    QTest::newRow("heading only") << routeTable({}) << false << none;
    QTest::newRow("empty file") << QByteArray() << false << none;
    // "missing" is a marker for routeCheck(), not a table: it removes the file instead. The
    // expected state is true because the worker was reachable before and a failed read must not
    // change that. The %1 is filled in with the path by the test.
    QTest::newRow("unreadable table changes nothing")
        << QByteArray("missing") << true << QStringLiteral("Cannot read routes from %1: ");
}

void tst_network::routeCheck()
{
    QFETCH(QByteArray, table);
    QFETCH(bool, accessible);
    QFETCH(QString, message);
    // Starting from reachable makes the false rows show a real change, and the unreadable row show
    // a state that was kept.
    startWorker(); // reachable first
    const QString path = tmp->filePath(QStringLiteral("proc/net/route"));
    if (table == "missing") {
        QVERIFY(QFile::remove(path));
        message = message.arg(path);
    } else {
        setRoutes(table);
    }
    // A check already under way may have read the old routes or the new ones,
    // and its first line may be gone with the cleared log: follow one that
    // begins after the change, from its first line to its result.
    log->clear();
    const QString checking = QStringLiteral("Checking available routes");
    QVERIFY(log->waitFor(checking, 10000));
    // Looks from the first check begun after the log was cleared and compares beginnings only,
    // since the line about an unreadable file goes on with the reason after the colon.
    const auto reported = [this, &checking, &message]() {
        const QStringList after = log->texts().mid(log->texts().indexOf(checking));
        return std::any_of(
            after.cbegin(), after.cend(), [&message](const QString &text) { return text.startsWith(message); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(reported(), 10000);
    for (const debugMessage &m : log->messages()) {
        if (m.debugData.startsWith(message)) {
            // Level 4 is above the level 1 that serverDownForAnHourLogsAHandful() counts as shown
            // by default, so the frequent route checks stay out of sight there.
            QCOMPARE(m.level, 4u);
            QCOMPARE(m.componentName, QStringLiteral("Network"));
        }
    }
    QCOMPARE(net->isAccessible(), accessible);
}

void tst_network::deliversBodyByteForByte()
{
    telemetryReceiver receiver("tok");
    QVERIFY(receiver.listen());
    startWorker();
    // Line breaks too: a body sent as form data would lose them.
    const QByteArray body("{\"ts\":1,\r\n\"values\":{\"a\\\"b\":\"\\u00b0 \\\\ x\",\n\"n\":-1.5e-07}}\n");
    net->actionRequest(post(QStringLiteral("http://127.0.0.1:%1/api/v1/tok/telemetry").arg(receiver.port()), body));
    // Read straight after the call, without waiting: actionRequest() has to publish the new length
    // before it returns.
    QCOMPARE(published(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.bodies().size(), 1, 15000);
    QCOMPARE(receiver.bodies().first(), body);
    QCOMPARE(receiver.contentTypes().first(), QByteArray("application/json"));
    QVERIFY(log->waitFor(QStringLiteral("Action 0 completed successfully."), 10000));
    // The cleanup interval is 60 s here, so these lines can be present this early only if a
    // completed transfer triggers the cleanup itself.
    QVERIFY(log->contains(QStringLiteral("Network action cleanup: Removing action 0 of 1")));
    QVERIFY(log->contains(QStringLiteral("Network action cleanup: Completed: 1 Remaining 0")));
    QCOMPARE(published(), 0);
    // Delivered actions must leave neither their body nor their config file behind.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(uploadDir).entryList(QDir::Files), QStringList(), 5000);
}

void tst_network::heldWhileUnreachable_data()
{
    QTest::addColumn<bool>("beforeStart");
    QTest::newRow("request while unreachable") << false;
    QTest::newRow("request before the worker started") << true;
}

void tst_network::heldWhileUnreachable()
{
    QFETCH(bool, beforeStart);
    telemetryReceiver receiver("tok");
    QVERIFY(receiver.listen());
    const QString url = QStringLiteral("http://127.0.0.1:%1/api/v1/tok/telemetry").arg(receiver.port());
    // Set before the worker exists, so there is no moment in which a default route could be seen
    // and the request sent.
    setRoutes(routeTable({ lan }));
    makeWorker();
    if (beforeStart)
        net->actionRequest(post(url, "{\"early\":1}"));
    startWorker(false);
    if (!beforeStart) {
        QVERIFY(log->waitFor(QStringLiteral("No default route found - no internet access"), 10000));
        net->actionRequest(post(url, "{\"early\":1}"));
    }
    // Two such lines show that delivery was tried again and held back again, so the empty receiver
    // below is not just a matter of too little time.
    QTRY_VERIFY_WITH_TIMEOUT(log->count(QStringLiteral("Network not accessible")) >= 2, 10000);
    QCOMPARE(receiver.bodies().size(), 0);
    QCOMPARE(net->queueLength(), 1);
    setRoutes(routeTable({ defaultLink }));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.bodies(), QList<QByteArray>({ "{\"early\":1}" }), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(published(), 0, 10000);
}

void tst_network::serverDownThenBack()
{
    // Take a free port, then leave it closed until the receiver comes back.
    telemetryReceiver receiver("tok");
    QVERIFY(receiver.listen());
    // Remembered because the receiver has to come back on the same port: the queued actions keep
    // their URL.
    const quint16 port = receiver.port();
    receiver.close();
    startWorker();
    net->actionRequest(post(QStringLiteral("http://127.0.0.1:%1/api/v1/tok/telemetry").arg(port), "{\"k\":1}"));
    net->actionRequest(post(QStringLiteral("http://127.0.0.1:%1/api/v1/tok/telemetry").arg(port), "{\"k\":2}"));
    QVERIFY(log->waitFor(QStringLiteral("Action 0 failed"), 15000));
    // Failed actions keep their number and files and are tried at the next passes,
    // which the log counts instead of telling each.
    QTest::qWait(1000);
    // About three more passes of 300 ms fit into the wait, yet the count stays at one. Action 1
    // fails as well, but its failure joins the same run of failures and gets no line of its own.
    QCOMPARE(log->count(QStringLiteral("Action 0 failed")), 1);
    QVERIFY(!log->contains(QStringLiteral("Action 1 failed")));
    // Body files are named after the action number, so an unchanged name shows that the action was
    // retried and not queued anew.
    QVERIFY(QFile::exists(QDir(uploadDir).filePath(QStringLiteral("data0.json"))));
    QVERIFY(QFile::exists(QDir(uploadDir).filePath(QStringLiteral("data1.json"))));
    QCOMPARE(net->queueLength(), 2);
    // The port was free for others while the receiver was closed. Losing it says nothing about the
    // worker, so the test is skipped rather than failed.
    if (!receiver.listen(port))
        QSKIP("the port was taken by another program in the meantime");
    QTRY_COMPARE_WITH_TIMEOUT(receiver.bodies().size(), 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(net->queueLength(), 0, 10000);
    // A few more passes: nothing is sent twice.
    QTest::qWait(1000);
    QList<QByteArray> got = receiver.bodies();
    // The two transfers may overlap, so their order of arrival is not fixed.
    std::sort(got.begin(), got.end());
    QCOMPARE(got, QList<QByteArray>({ "{\"k\":1}", "{\"k\":2}" }));
}

void tst_network::serverDownForAnHourLogsAHandful_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QString>("cause");
    QTest::newRow("server busy") << "503" << "Action 0 answered with HTTP status 503";
    // curl says why, in words of its own: an empty reply or a reset.
    QTest::newRow("no HTTP answer") << "close" << "curl: (";
}

void tst_network::serverDownForAnHourLogsAHandful()
{
    QFETCH(QString, behaviour);
    QFETCH(QString, cause);
    scriptedServer server({ behaviour });
    // Each attempt stands for one standard delivery pass: 120 of them make an hour.
    repeatedFailure::useClock([&server]() { return qint64(server.connections) * network::deliveryPassMs; });
    // A pass every 20 ms makes well over a hundred attempts in a short time, while the clock above
    // moves on by one standard pass per connection.
    makeWorker(20);
    startWorker();
    net->actionRequest(post(server.url(), "{\"v\":1}"));
    // 125 attempts stand for 62.5 minutes, a little past the hour after which the summary with its
    // 120 repeats is due.
    QTRY_VERIFY_WITH_TIMEOUT(server.connections >= 125, 120000);
    server.release();
    QTRY_COMPARE_WITH_TIMEOUT(server.delivered, QList<QByteArray>({ "{\"v\":1}" }), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(net->queueLength(), 0, 10000);

    // What a terminal at the default level shows.
    QStringList shown;
    for (const debugMessage &m : log->messages()) {
        // Levels 0 and 1 count as shown; more detailed lines may be as many as they like.
        if (m.level <= 1)
            shown.append(m.debugData);
    }
    // The checks below account for four lines: the failure, its cause, the hourly summary and the
    // recovery. One more is tolerated.
    QVERIFY2(shown.size() <= 5, qPrintable(QStringLiteral("%1 lines: %2").arg(shown.size()).arg(shown.join(" | "))));
    QCOMPARE(shown.value(0), QStringLiteral("Action 0 failed"));
    QVERIFY2(shown.value(1).startsWith(cause), qPrintable(shown.value(1)));
    QVERIFY2(shown.contains(QStringLiteral("Actions failing - 120 more times in the last hour")),
        qPrintable(shown.join(" | ")));
    QVERIFY2(shown.last().startsWith(QStringLiteral("Actions failing - back after ")), qPrintable(shown.last()));
}

void tst_network::httpErrorIsNotDelivery_data()
{
    QTest::addColumn<QString>("status");
    QTest::newRow("401 wrong token") << "401";
    QTest::newRow("429 rate limit") << "429";
    QTest::newRow("500 server error") << "500";
}

void tst_network::httpErrorIsNotDelivery()
{
    QFETCH(QString, status);
    // Two refusals before the 200, so the action has to survive more than one retry.
    scriptedServer server({ status, status, QStringLiteral("200") });
    startWorker();
    net->actionRequest(post(server.url(), "{\"v\":1}"));
    QVERIFY(log->waitFor(QStringLiteral("Action 0 answered with HTTP status %1").arg(status), 15000));
    QVERIFY(log->contains(QStringLiteral("Action 0 failed")));
    QCOMPARE(net->queueLength(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(server.delivered, QList<QByteArray>({ "{\"v\":1}" }), 15000);
    // One connection per scripted answer: both errors led to a new attempt, and the 200 was the
    // third.
    QCOMPARE(server.connections, 3);
    QTRY_COMPARE_WITH_TIMEOUT(net->queueLength(), 0, 10000);
}

void tst_network::badPeerKeepsQueue_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::newRow("garbage answer") << "garbage";
    QTest::newRow("closes at once") << "close";
}

void tst_network::badPeerKeepsQueue()
{
    QFETCH(QString, behaviour);
    // Neither behaviour gives curl an HTTP status to report. The action must count as failed and
    // stay queued until the second connection answers 200.
    scriptedServer server({ behaviour, QStringLiteral("200") });
    startWorker();
    net->actionRequest(post(server.url(), "{\"v\":2}"));
    QVERIFY(log->waitFor(QStringLiteral("Action 0 failed"), 15000));
    QCOMPARE(net->queueLength(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(server.delivered, QList<QByteArray>({ "{\"v\":2}" }), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(net->queueLength(), 0, 10000);
}

void tst_network::hungTransferIsRestartedAfterItEnds()
{
    scriptedServer server({ QStringLiteral("hang"), QStringLiteral("200") });
    makeWorker();
    // A limit of one second, set between making and starting the worker. The first connection
    // hangs, so the transfer must run into it.
    net->setKillAfter(1);
    startWorker();
    net->actionRequest(post(server.url(), "{\"slow\":1}"));
    QVERIFY(log->waitFor(QStringLiteral("Request will be resubmitted."), 15000));
    QTRY_COMPARE_WITH_TIMEOUT(server.delivered, QList<QByteArray>({ "{\"slow\":1}" }), 15000);
    const QStringList texts = log->texts();
    // The positions in the log serve as a time line: the later searches begin at this line, so
    // earlier lines of the same text, such as the first "Starting action", are not found.
    const int killed = texts.indexOf(QStringLiteral("Request has been running for over 1 seconds"));
    QVERIFY(killed >= 0);
    QCOMPARE(texts.at(killed + 1), QStringLiteral("Deleting existing request..."));
    QCOMPARE(texts.at(killed + 2), QStringLiteral("Request will be resubmitted."));
    // The new transfer starts only after the killed one has ended.
    const int ended = texts.indexOf(QStringLiteral("Action 0 failed"), killed);
    const int restarted = texts.indexOf(QStringLiteral("Starting action"), killed);
    QVERIFY(ended > killed);
    QVERIFY(restarted > ended);
    // The hung connection and its replacement; a restart before the old transfer had ended could
    // have produced more.
    QCOMPARE(server.connections, 2);
}

void tst_network::concurrencyLimit()
{
    scriptedServer server({ QStringLiteral("hang") });
    // Without a route the twelve requests gather in the queue first, so the limit is tested
    // against a full backlog when the route appears.
    setRoutes(routeTable({ lan }));
    makeWorker();
    net->setMaxTransfers(3);
    startWorker(false);
    for (int i = 0; i < 12; ++i)
        net->actionRequest(post(server.url(), QByteArray::number(i)));
    setRoutes(routeTable({ defaultVia }));
    QTRY_COMPARE_WITH_TIMEOUT(server.open, 3, 15000);
    // Several passes later still only three at a time.
    QTest::qWait(1000);
    // The worker's own count and the server's must agree. connections being 3 also shows that none
    // was dropped and replaced meanwhile.
    QCOMPARE(net->transfersRunning(), 3);
    QCOMPARE(server.connections, 3);
    // Answers the three held requests and switches the script to 200, so the nine still queued are
    // answered as they come.
    server.release();
    QTRY_COMPARE_WITH_TIMEOUT(server.delivered.size(), 12, 20000);
    // Checked after all twelve are delivered, so the limit held while finished transfers were
    // being replaced by new ones.
    QCOMPARE(server.maxOpen, 3);
    QTRY_COMPARE_WITH_TIMEOUT(net->queueLength(), 0, 10000);
    QList<QByteArray> got = server.delivered;
    // Compared as numbers, because as text "10" would come before "2".
    std::sort(got.begin(), got.end(), [](const QByteArray &a, const QByteArray &b) { return a.toInt() < b.toInt(); });
    for (int i = 0; i < 12; ++i)
        QCOMPARE(got.at(i), QByteArray::number(i));
}

void tst_network::numberingAndCleanupPositions()
{
    telemetryReceiver receiver("tok");
    QVERIFY(receiver.listen());
    const QString good = QStringLiteral("http://127.0.0.1:%1/api/v1/tok/telemetry").arg(receiver.port());
    const QString bad = QStringLiteral("http://127.0.0.1:%1/api/v1/wrong/telemetry").arg(receiver.port());
    // With passes and cleanups a minute apart, what happens within the 15 s wait follows from the
    // requests and finished transfers, not from a timer. The refused action is therefore not
    // retried during the test.
    makeWorker(60000, 60000);
    net->setMaxTransfers(1); // in order: 0, then 1 (refused), then 2
    startWorker();
    net->actionRequest(post(good, "first"));
    net->actionRequest(post(bad, "second"));
    net->actionRequest(post(good, "third"));
    QCOMPARE(queueSpy->size(), 3);
    QCOMPARE(published(), 3);
    QVERIFY(log->waitFor(QStringLiteral("Network action cleanup: Removing action 1 of 2"), 15000));
    const QStringList cleanupLines = log->texts().filter(QStringLiteral("Network action cleanup:"));
    // The number in these lines is a position in the queue, not an action number. Action 0 leaves
    // first, at position 0 of 3. That leaves actions 1 and 2, and when action 2 is done it stands
    // at position 1 of 2. The one remaining is action 1, refused with 401.
    QCOMPARE(cleanupLines,
        QStringList({ "Network action cleanup: Removing action 0 of 3",
            "Network action cleanup: Completed: 1 Remaining 2", "Network action cleanup: Removing action 1 of 2",
            "Network action cleanup: Completed: 1 Remaining 1" }));
    QCOMPARE(published(), 1);
    QVERIFY(log->contains(QStringLiteral("Action 1 answered with HTTP status 401")));
    QCOMPARE(receiver.bodies(), QList<QByteArray>({ "first", "third" }));
    QCOMPARE(receiver.refusedCount(), 1);
}

void tst_network::unknownRequestType_data()
{
    QTest::addColumn<QString>("type");
    // The type is compared with regard to case, so "POST" is as unknown as "get".
    QTest::newRow("POST in capitals") << "POST";
    QTest::newRow("get") << "get";
    QTest::newRow("empty") << "";
}

void tst_network::unknownRequestType()
{
    QFETCH(QString, type);
    // No transfer runs here that could trigger a cleanup, so the cleanup interval is shortened to
    // 400 ms for the removal to fall within the wait.
    makeWorker(200, 400);
    startWorker();
    netActionInfo a = post(QStringLiteral("http://127.0.0.1:9/x"), "{}");
    a.requestType = type;
    net->actionRequest(a);
    QVERIFY(log->waitFor(QStringLiteral("Action 0 - Unknown action type - will be removed from queue"), 5000));
    QVERIFY(log->waitFor(QStringLiteral("Network action cleanup: Removing action 0 of 1"), 10000));
    QCOMPARE(published(), 0);
    // The action is dropped without a transfer, so nothing has to listen at the address given
    // above.
    QVERIFY(!log->contains(QStringLiteral("Starting action")));
}

void tst_network::unsafeUploadDirectoryIsRefused_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("readable by others") << "mode0755"
                                        << "is not a private directory of this user";
    QTest::newRow("directory is a link") << "dirlink"
                                         << "cannot open";
    QTest::newRow("body file is a link") << "filelink"
                                         << "cannot open data0.json";
    QTest::newRow("owned by someone else") << "chown"
                                           << "is not a private directory of this user";
}

void tst_network::unsafeUploadDirectoryIsRefused()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    // A file outside the upload directory. In the "filelink" row data0.json points to it, and its
    // content at the end tells whether the worker wrote through the link.
    const QString outside = tmp->filePath(QStringLiteral("victim"));
    QFile victim(outside);
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("keep me");
    victim.close();
    const QByteArray dir = QFile::encodeName(uploadDir);
    if (setup == QLatin1String("dirlink")) {
        const QString real = tmp->filePath(QStringLiteral("real"));
        // The target is private and owned by this user, so the link itself is what remains to be
        // refused.
        QVERIFY(::mkdir(QFile::encodeName(real).constData(), 0700) == 0);
        QVERIFY(QFile::link(real, uploadDir));
    } else {
        QVERIFY(::mkdir(dir.constData(), setup == QLatin1String("mode0755") ? 0755 : 0700) == 0);
        // mkdir() applies the umask: with 077 a requested 0755 becomes 0700 and the row would test
        // nothing. chmod() sets the mode exactly.
        QVERIFY(::chmod(dir.constData(), setup == QLatin1String("mode0755") ? 0755 : 0700) == 0);
        if (setup == QLatin1String("filelink"))
            QVERIFY(QFile::link(outside, QDir(uploadDir).filePath(QStringLiteral("data0.json"))));
        if (setup == QLatin1String("chown")) {
            if (::geteuid() != 0)
                QSKIP("only root can give a directory away");
            QVERIFY(::chown(dir.constData(), 65534, 65534) == 0);
        }
    }
    telemetryReceiver receiver("tok");
    QVERIFY(receiver.listen());
    startWorker();
    net->actionRequest(post(QStringLiteral("http://127.0.0.1:%1/api/v1/tok/telemetry").arg(receiver.port()), "{}"));
    // The line continues with the reason, which differs from row to row, so the wait looks for its
    // beginning.
    QVERIFY(QTest::qWaitFor(
        [&]() { return !log->texts().filter(QStringLiteral("Action 0 not sent: ")).isEmpty(); }, 10000));
    const QString line = log->texts().filter(QStringLiteral("Action 0 not sent: ")).first();
    QVERIFY2(line.contains(reason), qPrintable(line));
    QVERIFY(victim.open(QIODevice::ReadOnly));
    QCOMPARE(victim.readAll(), QByteArray("keep me"));
    // Long enough for two more passes of 300 ms: the refusal has to hold at the retries too, and
    // the action stays queued instead of being lost.
    QTest::qWait(700);
    QCOMPARE(receiver.bodies().size(), 0);
    QCOMPARE(net->queueLength(), 1);
}

void tst_network::urlGoesThroughConfigFile()
{
    // A recording stand-in for curl: the arguments it got, the config file it read
    // and the descriptors it inherited.
    QFile curl(tmp->filePath(QStringLiteral("bin/curl")));
    QVERIFY(curl.open(QIODevice::WriteOnly));
    // The worker passes "-K" and the config path first, so "$2" is the config file; it is copied
    // while the transfer runs, before the worker can remove it. The printed 200 takes the place of
    // curl's --write-out status, so the action counts as delivered.
    curl.write(QStringLiteral("#!/bin/sh\nls /proc/$$/fd > '%3'\nfor a in \"$@\"; do echo \"$a\"; done > '%1'\ncat "
                              "\"$2\" > '%2'\nprintf 200\n")
            .arg(tmp->filePath(QStringLiteral("args")), tmp->filePath(QStringLiteral("cfg")),
                tmp->filePath(QStringLiteral("fds")))
            .toUtf8());
    // Closed before the worker runs it, so the text is flushed and the file is no longer open for
    // writing.
    curl.close();
    curl.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A socket as a library opens it, without close-on-exec (the MQTT client's).
    const int opened = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(opened >= 0);
    // A high number is easy to tell from the few descriptors a shell has anyway. dup2() leaves
    // close-on-exec off in the copy, so a child inherits it unless the worker sees to it that it
    // does not.
    const int leaked = 900;
    QCOMPARE(::dup2(opened, leaked), leaked);
    ::close(opened);
    startWorker();
    net->actionRequest(post(QStringLiteral("http://h/api/v1/se\"c\\ret/telemetry"), "{}"));
    // Kept in a variable so that the descriptor is closed before a failing QVERIFY can leave the
    // test.
    const bool completed = log->waitFor(QStringLiteral("Action 0 completed successfully."), 10000);
    ::close(leaked);
    QVERIFY(completed);
    QFile fds(tmp->filePath(QStringLiteral("fds")));
    QVERIFY(fds.open(QIODevice::ReadOnly));
    const QStringList inherited = QString::fromLatin1(fds.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!inherited.contains(QString::number(leaked)), qPrintable(inherited.join(QLatin1Char(' '))));
    QFile args(tmp->filePath(QStringLiteral("args")));
    QVERIFY(args.open(QIODevice::ReadOnly));
    const QDir dir(uploadDir);
    // The URL is missing from this list on purpose: command lines can be seen in the process list,
    // and the URL carries the token in its path. It reaches curl through the file named after -K,
    // and the body through the file after the @.
    QCOMPARE(QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        QStringList({ "-K", dir.filePath("data0.cfg"), "--silent", "--show-error", "--output", "/dev/null",
            "--write-out", "%{http_code}", "--connect-timeout", "10", "--max-time", "60", "--data-binary",
            "@" + dir.filePath("data0.json"), "--header", "Content-Type:application/json" }));
    QFile cfg(tmp->filePath(QStringLiteral("cfg")));
    QVERIFY(cfg.open(QIODevice::ReadOnly));
    // Inside the quotes of a curl config file a quote and a backslash need a backslash in front,
    // so se"c\ret is written as se\"c\\ret.
    QCOMPARE(cfg.readAll(), QByteArray("url = \"http://h/api/v1/se\\\"c\\\\ret/telemetry\"\n"));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(uploadDir).constData(), &st) == 0);
    // The worker created this directory itself, and no permission bit for group or others may be
    // set.
    QCOMPARE(int(st.st_mode & 0777), 0700);
}

void tst_network::ticketGetsOneAttempt_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<int>("status");
    QTest::newRow("delivered") << "200" << 200;
    QTest::newRow("refused") << "401" << 401;
    QTest::newRow("busy") << "503" << 503;
    // Status 0 stands for an attempt that ended without an HTTP status.
    QTest::newRow("no HTTP answer") << "garbage" << 0;
    QTest::newRow("connection closed") << "close" << 0;
}

void tst_network::ticketGetsOneAttempt()
{
    QFETCH(QString, behaviour);
    QFETCH(int, status);
    // The next connection would be delivered: a second attempt would show there.
    scriptedServer server({ behaviour, QStringLiteral("200") });
    makeWorker(100);
    startWorker();
    // Created before the request is made, so the outcome cannot be missed.
    QSignalSpy outcome(net, &network::actionOutcome);
    QVERIFY(outcome.isValid());
    netActionInfo action = post(server.url(), "[{\"ts\":1,\"values\":{}}]");
    // A ticket asks for an answer through actionOutcome, which carries the ticket and the status.
    // Unlike a plain action, it leaves the queue after a failure too, as the rows other than
    // "delivered" show.
    action.ticket = 77;
    net->actionRequest(action);
    QVERIFY(outcome.wait(15000));
    QCOMPARE(outcome.first().at(0).toULongLong(), quint64(77));
    QCOMPARE(outcome.first().at(1).toInt(), status);
    QTRY_COMPARE(net->queueLength(), 0);
    // Four passes at the 100 ms set above, in which a retry would raise connections to 2 or add a
    // second outcome.
    QTest::qWait(400); // several delivery passes
    QCOMPARE(server.connections, 1);
    QCOMPARE(outcome.size(), 1);
    QVERIFY(QDir(uploadDir).entryList(QDir::Files).isEmpty());
}

void tst_network::ticketWithoutRouteIsAnsweredAtOnce()
{
    setRoutes(routeTable({ lan }));
    startWorker(false);
    QSignalSpy outcome(net, &network::actionOutcome);
    QVERIFY(outcome.isValid());
    netActionInfo action = post(QStringLiteral("http://127.0.0.1:9/"), "{}");
    action.ticket = 5;
    net->actionRequest(action);
    // Checked without running the event loop, so the outcome has to be emitted during
    // actionRequest() itself. A plain action in the same state is held until a route appears.
    QCOMPARE(outcome.size(), 1);
    QCOMPARE(outcome.first().at(1).toInt(), 0);
    QCOMPARE(net->queueLength(), 0);
}

void tst_network::remainingCountsSpooledRecords()
{
    // The worker is never started in this test, so the plain action stays queued and the sums
    // cannot change by themselves.
    makeWorker(60000);
    net->spoolLength(QStringLiteral("a"), 10);
    net->spoolLength(QStringLiteral("b"), 3);
    QCOMPARE(published(), 13);
    netActionInfo plain = post(QStringLiteral("http://127.0.0.1:9/"), "{}");
    net->actionRequest(plain);
    QCOMPARE(published(), 14);
    // A new length replaces the one given earlier under the same name: 0 for "a" takes its 10
    // away, leaving 3 for "b" and the one plain action, 4 in all.
    net->spoolLength(QStringLiteral("a"), 0);
    QCOMPARE(published(), 4);
}

// Runs the tests with an event loop but without a display, which the sockets, timers and processes
// do not need.
QTEST_GUILESS_MAIN(tst_network)
#include "tst_network.moc"
