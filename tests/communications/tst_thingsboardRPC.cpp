/*
 * Drives thingsboardRPC against HTTP servers on the loopback address and checks what it requests,
 * prints, logs and hands on. A fixture answers the GET queries, the client polls again or retries
 * according to the answer, and the tests judge it by recorded requests, arrival times, captured
 * stdout, a debug client and a signal spy. Each test sets the poll gaps before the event loop
 * runs, so they hold from the first answer on. Two tests replace the clock of repeatedFailure,
 * which outlives them, so they put it back before the locals it refers to are gone.
 */
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "captureDebugClient.h"
#include "debugComponent.h"
#include "loopbackHttpServer.h"
#include "outputCapture.h"
#include "repeatedFailure.h"
#include "thingsboardRPC.h"

namespace
{

// An upper limit for waits that end as soon as their condition holds, so a passing run does not
// spend it.
const int waitMs = 10000;
// Letters and digits only, so percent-encoding leaves it as it is and the tests can search
// requests and output for it literally.
const QString token = QStringLiteral("A1b2C3d4E5f6G7h8I9j0");

// Answers every request with the same reply.
struct httpFixture : loopbackHttpServer {
    httpFixture(int status, const QByteArray &body)
        : loopbackHttpServer(
              [status, body](QTcpSocket *peer, const QByteArray &, const QByteArray &) { reply(peer, status, body); })
    {
    }
};

// Answers the first query with one call and holds every later query, as a
// server with no further call does; answers each POST with `postStatus`.
struct holdingFixture : loopbackHttpServer {
    // The handler captures `this` before `callSent` is initialised, so it must not run until
    // construction is done.
    holdingFixture(const QByteArray &call, int postStatus)
        : loopbackHttpServer([this, call, postStatus](QTcpSocket *peer, const QByteArray &request, const QByteArray &) {
              if (!request.startsWith("GET ")) {
                  // A GET after the first matches neither branch: nothing is written, and the
                  // client's query stays open.
                  reply(peer, postStatus, QByteArray());
              } else if (!callSent) {
                  callSent = true;
                  reply(peer, 200, call);
              }
          })
    {
    }
    bool callSent = false;
};

// Answers every request with what the test has set last.
struct switchingFixture : loopbackHttpServer {
    // The handler captures `this`, not copies as httpFixture does, so a changed `status` or `body`
    // counts from the next request.
    switchingFixture(int firstStatus, const QByteArray &firstBody)
        : loopbackHttpServer(
              [this](QTcpSocket *peer, const QByteArray &, const QByteArray &) { reply(peer, status, body); }),
          status(firstStatus),
          body(firstBody)
    {
    }
    int status;
    QByteArray body;
};

// A body over the size limit, made of the repeated keys that the JSON reader
// keeps memory of for good.
QByteArray repeatedKeys()
{
    // Left open here and closed by the final brace, so the result is well-formed JSON and only its
    // size can rule it out. Each round adds 23 bytes, so the body ends 2 to 24 bytes over
    // maxCallBytes.
    QByteArray body("{\"id\":1,\"method\":\"getState\"");
    while (body.size() <= thingsboardRPC::maxCallBytes)
        body += ",\"params\":{\"a\":{\"b\":1}}";
    return body + '}';
}

} // namespace

// Qt Test runs each private slot as a test, and one with a matching `_data` slot once per row.
// Servers, clients and captures are locals, so each row starts afresh.
class tst_thingsboardRPC : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersArePrintedAndPollingGoesOn_data();
    void answersArePrintedAndPollingGoesOn();
    void pollingBacksOff_data();
    void pollingBacksOff();
    void errorsRetryAfterTheDelay();
    void persistentFaultLogsAHandful_data();
    void persistentFaultLogsAHandful();
    void unreachableServerRetries();
    void tokenCannotChangeTheUrl();
    void callsAreHandedOn_data();
    void callsAreHandedOn();
    void answerIsPostedWhileTheQueryWaits_data();
    void answerIsPostedWhileTheQueryWaits();
};

void tst_thingsboardRPC::answersArePrintedAndPollingGoesOn_data()
{
    QTest::addColumn<QByteArray>("body");
    // The exact line expected on stdout; empty means that no answer line may appear.
    QTest::addColumn<QString>("line");
    QTest::newRow("call") << QByteArray(R"({"id":1,"method":"setGpio","params":{"pin":4}})")
                          << QStringLiteral(
                                 "Network Answer - {\"id\":1,\"method\":\"setGpio\",\"params\":{\"pin\":4}}\n");
    // An empty answer (no call within the server's wait) is no news: no line.
    QTest::newRow("empty") << QByteArray() << QString();
    // 18 bytes before the name, 1024 in it and 2 after make 1044, so the line shows the first 300
    // and then "... (1044 characters)".
    const QByteArray huge = "{\"id\":1,\"method\":\"" + QByteArray(1024, 'm') + "\"}";
    QTest::newRow("a long call, cut") << huge
                                      << QStringLiteral("Network Answer - ") + QString::fromLatin1(huge.left(300))
            + QStringLiteral("... (%1 characters)\n").arg(huge.size());
    // The two bytes c3 a9 are one character that Latin-1 has; the three bytes e2 82 ac are one it
    // lacks, expected as a single question mark.
    QTest::newRow("utf-8 to latin-1") << QByteArray("{\"id\":1,\"method\":\"caf\xc3\xa9 \xe2\x82\xac\"}")
                                      << QStringLiteral("Network Answer - {\"id\":1,\"method\":\"caf\u00e9 ?\"}\n");
}

void tst_thingsboardRPC::answersArePrintedAndPollingGoesOn()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, line);
    httpFixture http(200, body);
    outputCapture out(stdout);
    // The fourth argument is the delay after an error. With a minute here, an answer wrongly taken
    // for an error would stall the polling instead of passing unnoticed.
    thingsboardRPC rpc(http.host(), token, nullptr, 60000, QStringLiteral("http"));
    rpc.setPollGaps(0, 0);

    QVERIFY(http.waitForRequests(3));
    QCOMPARE(http.requestLine(0), QStringLiteral("GET /api/v1/%1/rpc HTTP/1.1").arg(token));
    if (line.isEmpty()) {
        // Gives a wrongly printed line time to arrive; checked at once, its absence would prove
        // little.
        QTest::qWait(100);
        QVERIFY(!out.text().contains(QStringLiteral("Network Answer")));
        return;
    }
    QVERIFY(out.waitFor(line, 2));
    QVERIFY(out.text().startsWith(line));
    QVERIFY(!out.text().contains(token));
}

void tst_thingsboardRPC::pollingBacksOff_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("empty answers at once") << QByteArray() << 200;
    // Each answer a call: still no faster than the minimum gap.
    QTest::newRow("a call in every answer") << QByteArray(R"({"id":1,"method":"getState"})") << 200;
    // The body has no "method", so this row also goes through the doubling check at the end of the
    // test.
    QTest::newRow("errors at once") << QByteArray("{}") << 500;
}

void tst_thingsboardRPC::pollingBacksOff()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    httpFixture http(status, body);
    outputCapture out(stdout);
    const int minimumMs = 100;
    const int maximumMs = 400;
    // The retry delay of 50 ms is shorter than the minimum gap, so in the error row it is the gaps
    // that must hold the polling back.
    thingsboardRPC rpc(http.host(), token, nullptr, 50, QStringLiteral("http"));
    rpc.setPollGaps(minimumMs, maximumMs);
    // At a steady 100 ms, 1500 ms has room for 1 + 1500 / 100 = 16 queries, the upper bound below.
    // With gaps of 100, 200, 400 and 400 ms they fall at about 0, 100, 300, 700 and 1100 ms, well
    // above the lower bound of 3.
    QTest::qWait(1500);
    const QList<qint64> at = http.arrivals;
    // Without a gap a server that answers at once is asked thousands of times.
    QVERIFY2(at.size() >= 3 && at.size() <= 16, qPrintable(QString::number(at.size())));
    // The 20 ms of leeway allows for jitter in timers and arrival times, so a gap of 80 ms still
    // passes.
    for (int i = 1; i < at.size(); ++i)
        QVERIFY2(at.at(i) - at.at(i - 1) >= minimumMs - 20, qPrintable(QString::number(at.at(i) - at.at(i - 1))));
    // Answers that carry a call are held to the minimum gap only, so that row is left out.
    if (!body.contains("method")) {
        // Doubling: the later gaps reach the maximum.
        QVERIFY2(at.last() - at.at(at.size() - 2) >= maximumMs - 20,
            qPrintable(QString::number(at.last() - at.at(at.size() - 2))));
    }
}

void tst_thingsboardRPC::errorsRetryAfterTheDelay()
{
    httpFixture http(500, QByteArray("{}"));
    outputCapture out(stdout);
    const int delay = 400;
    thingsboardRPC rpc(http.host(), token, nullptr, delay, QStringLiteral("http"));
    // With no poll gaps, the retry delay alone can keep the queries apart.
    rpc.setPollGaps(0, 0);

    QVERIFY(http.waitForRequests(3));
    QVERIFY(out.waitFor(QStringLiteral("Network reply error - ")));
    for (int i = 1; i < 3; ++i)
        QVERIFY2(http.arrivals.at(i) - http.arrivals.at(i - 1) >= delay - 50, "retried before the delay");
    // Qt's error text quotes the URL; the token in it is masked.
    const QString text = out.text();
    // The placeholder must be there as well: a missing token alone would also fit a message that
    // quotes no URL.
    QVERIFY(text.contains(QStringLiteral("$APIKEY")));
    QVERIFY(!text.contains(token));
    QVERIFY(!text.contains(QStringLiteral("Network Answer")));
}

void tst_thingsboardRPC::persistentFaultLogsAHandful_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // `first` is the whole first line; `kind` is the prefix it shares with the later lines about
    // the same fault.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("kind");
    // HOST stands for the address and port, which are not known until the server listens; the test
    // puts it in place of the real ones before comparing.
    const QString error = QStringLiteral("Network reply error - Error transferring http://HOST/api/v1/$APIKEY/rpc - "
                                         "server replied: Internal Server Error");
    QTest::newRow("server error") << 500 << QByteArray("{}") << error << error;
    QTest::newRow("answers that are no call") << 200 << QByteArray("<html>") << "RPC call not understood: <html>"
                                              << "RPC call not understood";
    const QByteArray oversized = repeatedKeys();
    QTest::newRow("oversized, repeated keys") << 200 << oversized
                                              << QStringLiteral("RPC call refused: %1 bytes, more than %2")
                                                     .arg(oversized.size())
                                                     .arg(thingsboardRPC::maxCallBytes)
                                              << "RPC call refused";
}

void tst_thingsboardRPC::persistentFaultLogsAHandful()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, first);
    QFETCH(QString, kind);
    switchingFixture http(status, body);
    // Each query stands for one at the longest gap, 30 s: 120 of them make an hour.
    repeatedFailure::useClock([&http]() { return qint64(http.arrivals.size()) * thingsboardRPC::defaultMaximumGapMs; });
    outputCapture out(stdout);
    captureDebugClient log;
    {
        // The client lives in its own scope, so it is gone before the clock is put back and the
        // lines are counted.
        thingsboardRPC rpc(http.host(), token, nullptr, 1, QStringLiteral("http"));
        rpc.setPollGaps(0, 0);
        rpc.debug()->registerWithClient(&log);
        QSignalSpy calls(&rpc, &thingsboardRPC::callReceived);
        QVERIFY(calls.isValid());
        // 125 queries at 30 s each make 62.5 minutes on the replaced clock, enough to pass the
        // hour at which the count is due.
        QVERIFY(http.waitForRequests(125, 60000));
        QCOMPARE(calls.size(), 0);
        // The fault ends: a call comes.
        http.status = 200;
        http.body = R"({"id":3,"method":"getState"})";
        QTRY_VERIFY_WITH_TIMEOUT(!calls.isEmpty(), waitMs);
    }
    // The clock function refers to the local server, so it must not stay in place after this test.
    repeatedFailure::useClock(nullptr);

    // Server errors are printed on stdout and the other faults go to the debug client, so both
    // sources are gathered into one list.
    QStringList shown
        = out.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("Network reply error"));
    for (const debugMessage &m : log.messages()) {
        if (m.level <= 1 && m.debugData.startsWith(kind))
            shown.append(m.debugData);
    }
    shown.replaceInStrings(http.host(), QStringLiteral("HOST"));
    // Three lines at most: the first failure, the count for the hour and the recovery.
    QVERIFY2(shown.size() <= 3,
        qPrintable(QStringLiteral("%1 lines: %2").arg(shown.size()).arg(shown.mid(0, 5).join(" | "))));
    // value() gives an empty string for a missing index, so a line that never came fails the
    // comparison instead of reading past the list.
    QCOMPARE(shown.value(0), first);
    QVERIFY2(shown.value(1).startsWith(kind + " - ") && shown.value(1).endsWith(" more times in the last hour"),
        qPrintable(shown.value(1)));
    QVERIFY2(shown.value(2).startsWith(kind + " - back after "), qPrintable(shown.value(2)));
}

void tst_thingsboardRPC::unreachableServerRetries()
{
    int port = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of the scope, so
        // nothing listens there and connections fail.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    outputCapture out(stdout);
    QElapsedTimer clock;
    clock.start();
    // A real second stands for an hour, so the hour's count of failures shows at once.
    repeatedFailure::useClock([&clock]() { return clock.elapsed() * 3600; });
    {
        // At 300 ms a retry, about three failures fit into the real second that stands for the
        // hour.
        thingsboardRPC rpc(QStringLiteral("127.0.0.1:%1").arg(port), token, nullptr, 300, QStringLiteral("http"));
        rpc.setPollGaps(0, 0);
        QVERIFY(out.waitFor(QStringLiteral(" more times in the last hour"), 1, 5000));
    }
    repeatedFailure::useClock(nullptr);
    const QStringList lines = out.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Just the first failure and the hour's count; the retries between them must print nothing.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).startsWith(QStringLiteral("Network reply error - ")));
    // The failures after the first, one retry delay apart: no tight loop.
    const QRegularExpressionMatch counted
        = QRegularExpression(QStringLiteral(" - (\\d+) more times in the last hour$")).match(lines.at(1));
    QVERIFY2(counted.hasMatch(), qPrintable(lines.at(1)));
    const int retries = counted.captured(1).toInt();
    // The upper bound follows real time: after 1200 ms it is 1 + 1200 / 300 = 5 retries. A loop
    // without the delay would count far more.
    QVERIFY2(retries >= 2 && retries <= 1 + clock.elapsed() / 300, qPrintable(lines.at(1)));
    QVERIFY(!out.text().contains(token));
}

void tst_thingsboardRPC::tokenCannotChangeTheUrl()
{
    httpFixture http(200, QByteArray());
    outputCapture out(stdout);
    // Unencoded, the slashes would add path segments, the question mark would start a query, and
    // the hash a fragment, which is not sent to a server.
    const QString odd = QStringLiteral("ab/../c?d#e f");
    thingsboardRPC rpc(http.host(), odd, nullptr, 60000, QStringLiteral("http"));
    rpc.setPollGaps(0, 0);
    QVERIFY(http.waitForRequests(1));
    QCOMPARE(http.requestLine(0), QStringLiteral("GET /api/v1/ab%2F..%2Fc%3Fd%23e%20f/rpc HTTP/1.1"));
}

void tst_thingsboardRPC::callsAreHandedOn_data()
{
    QTest::addColumn<QByteArray>("body");
    // An empty `method` means that no call may be handed on; an empty `logged` means that no
    // complaint may be logged.
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("logged");
    QTest::newRow("call") << QByteArray(R"({"id":12,"method":"boost","params":{"service":"water"}})") << "boost"
                          << "";
    QTest::newRow("no call in the wait") << QByteArray() << ""
                                         << "";
    QTest::newRow("no id") << QByteArray(R"({"method":"boost"})") << ""
                           << "RPC call not understood: {\"method\":\"boost\"}";
    // Valid JSON, but the signal hands the id on as an int, which cannot hold this value.
    QTest::newRow("id beyond any integer") << QByteArray(R"({"id":1e300,"method":"boost"})") << ""
                                           << "RPC call not understood: {\"id\":1e300,\"method\":\"boost\"}";
    // Cut to a whole number this would become 2, and the answer would go to a different call.
    QTest::newRow("id not whole") << QByteArray(R"({"id":2.5,"method":"boost"})") << ""
                                  << "RPC call not understood: {\"id\":2.5,\"method\":\"boost\"}";
    QTest::newRow("not JSON") << QByteArray("<html>") << ""
                              << "RPC call not understood: <html>";
}

void tst_thingsboardRPC::callsAreHandedOn()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, method);
    QFETCH(QString, logged);
    httpFixture http(200, body);
    outputCapture out(stdout);
    captureDebugClient log;
    thingsboardRPC rpc(http.host(), token, nullptr, 60000, QStringLiteral("http"));
    rpc.setPollGaps(0, 0);
    // Log and spy are attached before waitForRequests() first runs the event loop, so they miss no
    // answer.
    rpc.debug()->registerWithClient(&log);
    QSignalSpy calls(&rpc, &thingsboardRPC::callReceived);
    QVERIFY(calls.isValid());
    QVERIFY(http.waitForRequests(3));
    if (method.isEmpty()) {
        QCOMPARE(calls.size(), 0);
    } else {
        // The server repeats the same call in every answer, so the number of signals depends on
        // timing and only the first is examined.
        QVERIFY(calls.size() >= 1);
        QCOMPARE(calls.first().at(0).toInt(), 12);
        QCOMPARE(calls.first().at(1).toString(), method);
        QCOMPARE(calls.first().at(2).value<QJsonValue>().toObject().value(QStringLiteral("service")).toString(),
            QStringLiteral("water"));
    }
    // Compares both ways: a complaint must appear when one is expected and must not when none is.
    QCOMPARE(log.texts().filter(QStringLiteral("not understood")).isEmpty(), logged.isEmpty());
    if (!logged.isEmpty())
        QVERIFY(log.contains(logged));
}

void tst_thingsboardRPC::answerIsPostedWhileTheQueryWaits_data()
{
    QTest::addColumn<int>("postStatus");
    QTest::addColumn<QString>("logged");
    QTest::newRow("delivered") << 200 << QString();
    QTest::newRow("refused") << 500
                             << QStringLiteral(
                                    "RPC answer not delivered: Error transferring http://HOST/api/v1/$APIKEY/rpc/7 "
                                    "- server replied: Internal Server Error");
}

void tst_thingsboardRPC::answerIsPostedWhileTheQueryWaits()
{
    QFETCH(int, postStatus);
    QFETCH(QString, logged);
    holdingFixture http(R"({"id":7,"method":"boost","params":{}})", postStatus);
    outputCapture out(stdout);
    captureDebugClient log;
    thingsboardRPC rpc(http.host(), token, nullptr, 60000, QStringLiteral("http"));
    rpc.setPollGaps(0, 0);
    rpc.debug()->registerWithClient(&log);
    // The answer is given from inside the signal, so reply() has to work while the client is still
    // handling the query's answer.
    connect(&rpc, &thingsboardRPC::callReceived, &rpc,
        [&rpc](int id) { rpc.reply(id, QJsonObject { { QStringLiteral("done"), true } }); });

    // The second query is held by the server all along; the answer goes out regardless.
    QVERIFY(QTest::qWaitFor(
        [&]() { return http.startingWith("GET").size() == 2 && !http.startingWith("POST").isEmpty(); }, waitMs));
    const QByteArray post = http.startingWith("POST").first();
    // The call's id 7 ends the path, which is how the server matches the answer to its call.
    QVERIFY(post.startsWith("POST /api/v1/" + token.toLatin1() + "/rpc/7 HTTP/1.1\r\n"));
    QVERIFY(post.contains("\r\nHost: " + http.host().toLatin1() + "\r\n"));
    QVERIFY(post.contains("\r\nContent-Type: application/json\r\n"));
    QVERIFY(post.endsWith("\r\n\r\n{\"done\":true}"));
    if (logged.isEmpty()) {
        // Leaves time for a late failure message before its absence is taken as delivery.
        QTest::qWait(100);
        QVERIFY(log.texts().filter(QStringLiteral("not delivered")).isEmpty());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QString(logged).replace(QStringLiteral("HOST"), http.host())), waitMs);
    }
    QVERIFY(!log.texts().join(QLatin1Char('\n')).contains(token));
}

// Sockets and timers need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(tst_thingsboardRPC)
#include "tst_thingsboardRPC.moc"
