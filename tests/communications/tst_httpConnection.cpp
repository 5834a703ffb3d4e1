#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "httpConnection.h"
#include "loopbackHttpServer.h"
#include "testCertificates.h"

namespace
{

const int waitMs = 10000;
const int gapMs = 20;

// One scripted answer: the segments are written `gapMs` apart, after `delayMs`.
// No segments and no close holds the request unanswered.
struct scriptedReply {
    QList<QByteArray> segments;
    bool closeAfter = false;
    int delayMs = 0;
};

// A loopback server that plays one scripted answer per request, in the order
// the requests arrive, and records each request with its connection's number.
class scriptedServer : public QTcpServer
{
public:
    explicit scriptedServer(QList<scriptedReply> script) : m_script(std::move(script))
    {
        listen(QHostAddress::LocalHost, 0);
    }
    QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }
    bool waitForRequests(int n) const
    {
        return QTest::qWaitFor([this, n]() { return requests.size() >= n; }, waitMs);
    }

    QList<QByteArray> requests;
    QList<int> connectionOf;
    int connections = 0;

protected:
    // Also where a TLS server starts its handshake.
    virtual QTcpSocket *accept(qintptr descriptor)
    {
        auto *peer = new QTcpSocket(this);
        peer->setSocketDescriptor(descriptor);
        return peer;
    }

private:
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket *peer = accept(descriptor);
        const int number = connections++;
        peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(peer, &QTcpSocket::readyRead, peer, [this, peer, number]() { read(peer, number); });
        connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
    }

    void read(QTcpSocket *peer, int number)
    {
        QByteArray &buffer = m_buffers[peer];
        buffer += peer->readAll();
        QByteArray request;
        QByteArray body;
        while (loopbackHttpServer::takeRequest(buffer, &request, &body)) {
            const int index = requests.size();
            requests.append(request);
            connectionOf.append(number);
            const scriptedReply reply = index < m_script.size() ? m_script.at(index) : scriptedReply();
            QTimer::singleShot(reply.delayMs, peer, [this, peer, reply]() { play(peer, reply); });
        }
    }

    void play(QTcpSocket *peer, scriptedReply reply)
    {
        if (reply.segments.isEmpty()) {
            if (reply.closeAfter)
                peer->disconnectFromHost();
            return;
        }
        peer->write(reply.segments.takeFirst());
        peer->flush();
        QTimer::singleShot(gapMs, peer, [this, peer, reply]() { play(peer, reply); });
    }

    QList<scriptedReply> m_script;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

scriptedReply ok(const QByteArray &body, const QByteArray &headers = QByteArray())
{
    return { { "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                 + body },
        false, 0 };
}

struct result {
    int status = -1;
    QByteArray body;
    QString error;
};

// Waits for the `n`th answer (from 1) of `spy`.
result answer(QSignalSpy &spy, int n)
{
    if (!QTest::qWaitFor([&]() { return spy.size() >= n; }, waitMs))
        return {};
    const QList<QVariant> args = spy.at(n - 1);
    return { args.at(0).toInt(), args.at(1).toByteArray(), args.at(2).toString() };
}

// Self-signed, for a name the client does not ask for.
const char *const testKey = "-----BEGIN PRIVATE KEY-----\n"
                            "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQDR5sj9s897kuo1\n"
                            "Ue2oMba30uRRNpWhxCj/xdduJasF3lBxz+bycyAYnJGZUT7Em+d/4YvPwNur5lLg\n"
                            "akqucKaoyuwGQfqYNjquQOWK6bj4qS+BYds9icJ4HcXNM23hFhjzuJ9c+rlhmMNX\n"
                            "ap8DPCy980zISB051KmUShgpvsFFkiZN3G5rKDUEqI3hMp+4wZC+wYjwAke/ksE5\n"
                            "aAk8Zi0BMzfnajHGKSasRwpeD5quo6H084TMEr53cQkJVehtO9Kqukc+bxgGHWw/\n"
                            "KP8tuNxfbQXabT7ANvVNEa+v3qx9HgRo1HUaIyUVeJ3opwNC25psPTQu4Feb9dmL\n"
                            "Vx624HNTAgMBAAECggEACCUoAOCr+Stl5HBACfuYm2luS+IfUhEvkTIKJEyS5m9a\n"
                            "G7Qm8Ml+nDdWyz2ZLXJqar0yXWP7tp/qH00n4wLuiFHSFA7QYnzjgTwBjEyoh6Sb\n"
                            "nP+kEulj1lr1aPtPDxvudJTiKeMYqAy+1fu0+jeo+bi+NIXIO3XyeQnKHZzzDX2v\n"
                            "TokJpDFHMIWFfyYaQMkHavk2gFurKC/EuZyKQ53tuV0wXRKpfaaducPcxbw9DZAB\n"
                            "lHEKW7gxMoaaFkBdxHQaJUtXGvjOSIjp+llH6R8k/GRwuVlQ/ufA6/LL/KG/lmnn\n"
                            "on3GC99kifGmp1uIBLQug8xTnUkzEVlcFBZMZvrtwQKBgQD2uS1KBeE2Dpom913V\n"
                            "5/hb0qHB7QM4aa2zVzjSeAGf0fLh2iMo8Y6eqOY/ryASpPZSJ5KmS3i91nFiU56B\n"
                            "b/qfamXhkSSplwsaZrn5NSOwXQblGFXllPkmJhFbY4rdRKsCSNpndd2a6Ome6TtU\n"
                            "uTyLw4e8qeI9r7yj50kjqmxCQQKBgQDZyy5x5ZJH67/DlFu1q95+rRdetoe450Os\n"
                            "Nz7aJCwxDGKHj5ep7uOJyD0iieZS4CzKsukCOa3o+7BYRFCjGUU9V3z5eU14qaM7\n"
                            "a+SO2JbTnBdqfy7Kf3GkAcxJ1PCs5qSX/spAuP7+Mzz20NKLZW5cLRxLPBXhspCG\n"
                            "Fc12FMxokwKBgQDeUij0Te4NlwTjXf4JVZlfrKKkK92+BMRIGa2TQh48lKQnTjhm\n"
                            "mZypbYrlEfp1sn5fs1cbUGDBt62+K5lmC7Cr2+VoaDDAPOH9bVnhrTe2oW0oHVCx\n"
                            "qxcDgEQdtMoZ7tmmGl3r4rLI914lGweipbRgQNZcdDzw1x3GGBC4+cXJwQKBgAcP\n"
                            "1ICy7exRE5W24MZiPUOkPya+CmaPcR1LaUlPdPNeMG+u0z8aVNxp1rmg+Qvk4u7r\n"
                            "oCyHTEFKr+wcwvSW5CzaAl5gdYedEILju7R6B2HzJLs6Rn0gZsHnoQUf13HzxJB9\n"
                            "HXe9x97cMHTcTodgkZSBjfJOj3MTBCak3FWg1QPrAoGAEV5zkmoV78frNTzxYDOk\n"
                            "wPT0ea2ehhWKliZ/jfzFkKu0RDkB5ZhnGc/mOl1luvVyQcI1T4+/Rztw+rrHg4o/\n"
                            "WDMR9aB82yd8bz6JhwfPsae3DSif+9eA46b8OaB4Vz0Ea9Erwmk4HSDB3cB/Ik6x\n"
                            "1cV+UMtY3Y8ya9Q3FE/3eOs=\n"
                            "-----END PRIVATE KEY-----\n";
const char *const testCertificate = "-----BEGIN CERTIFICATE-----\n"
                                    "MIIDEzCCAfugAwIBAgIUNfNHh/t/LNMX3Rvcl+WgTSmyUGowDQYJKoZIhvcNAQEL\n"
                                    "BQAwGDEWMBQGA1UEAwwNaGVzdGF2YXIudGVzdDAgFw0yNjEyMTgyMTQ1MzNaGA8y\n"
                                    "MTI2MTEyNDIxNDUzM1owGDEWMBQGA1UEAwwNaGVzdGF2YXIudGVzdDCCASIwDQYJ\n"
                                    "KoZIhvcNAQEBBQADggEPADCCAQoCggEBANHmyP2zz3uS6jVR7agxtrfS5FE2laHE\n"
                                    "KP/F124lqwXeUHHP5vJzIBickZlRPsSb53/hi8/A26vmUuBqSq5wpqjK7AZB+pg2\n"
                                    "Oq5A5YrpuPipL4Fh2z2Jwngdxc0zbeEWGPO4n1z6uWGYw1dqnwM8LL3zTMhIHTnU\n"
                                    "qZRKGCm+wUWSJk3cbmsoNQSojeEyn7jBkL7BiPACR7+SwTloCTxmLQEzN+dqMcYp\n"
                                    "JqxHCl4Pmq6jofTzhMwSvndxCQlV6G070qq6Rz5vGAYdbD8o/y243F9tBdptPsA2\n"
                                    "9U0Rr6/erH0eBGjUdRojJRV4neinA0Lbmmw9NC7gV5v12YtXHrbgc1MCAwEAAaNT\n"
                                    "MFEwHQYDVR0OBBYEFG9SXCJmwXWH2J5k+lfqtwp0q96pMB8GA1UdIwQYMBaAFG9S\n"
                                    "XCJmwXWH2J5k+lfqtwp0q96pMA8GA1UdEwEB/wQFMAMBAf8wDQYJKoZIhvcNAQEL\n"
                                    "BQADggEBABLlojzQ8d6ON2YPGLD85GIRqiYeNPOaO/DnQl22XBvoW5eTX1b5eDZT\n"
                                    "Zg6qElkeCXnVV28ZvvjUv4VMfvWePpwOFokjpjp5SY0b9VMcFo7rz/ntDmbL4ewF\n"
                                    "2Qc+We4xonH20zwNRpgeHuPMVljCpUkQuMlBkt1ocRMJc0ZomfZubKOPtev/WsqU\n"
                                    "+eM0lN+SxZo4iDsjwoImPq2x25NtKYM2u5jEB0061MX8NR8FVRmTG3I8i+VJ+2TT\n"
                                    "3LP8QiHwpRFaUR3nMaHTNVbizLZQ9c83CQT7ApjEb1qzaCu7ghK7zxKoWvBwIHz2\n"
                                    "x4ezawk0Jr8JLQppvg6UqHyNFYkSQ1s=\n"
                                    "-----END CERTIFICATE-----\n";

class tlsServer : public scriptedServer
{
public:
    // The self-signed certificate above unless another key and certificate (PEM) are given.
    explicit tlsServer(QList<scriptedReply> script, QByteArray key = QByteArray(testKey),
        QByteArray certificate = QByteArray(testCertificate))
        : scriptedServer(std::move(script)), m_key(std::move(key)), m_certificate(std::move(certificate))
    {
    }
    QUrl tlsOrigin() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(serverPort())); }

private:
    QTcpSocket *accept(qintptr descriptor) override
    {
        auto *peer = new QSslSocket(this);
        peer->setSocketDescriptor(descriptor);
        peer->setPrivateKey(QSslKey(m_key, m_key.contains("EC PRIVATE") ? QSsl::Ec : QSsl::Rsa));
        peer->setLocalCertificate(QSslCertificate(m_certificate));
        peer->startServerEncryption();
        return peer;
    }
    QByteArray m_key;
    QByteArray m_certificate;
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(scriptedReply)

class tst_httpConnection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersAreRead_data();
    void answersAreRead();
    void oneRequestAtATime();
    void connectionIsKeptWhenAllowed_data();
    void connectionIsKeptWhenAllowed();
    void faultyFramingEndsTheConnection_data();
    void faultyFramingEndsTheConnection();
    void keptConnectionClosedByTheServer_data();
    void keptConnectionClosedByTheServer();
    void transferTimeout_data();
    void transferTimeout();
    void refusedConnection();
    void certificateIsVerified();
    void testAuthority_data();
    void testAuthority();
};

void tst_httpConnection::answersAreRead_data()
{
    QTest::addColumn<QByteArrayList>("segments");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    const QByteArray big(1024 * 1024 + 1, 'x');
    const QByteArray half(600 * 1024, 'y');
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

    QTest::newRow("length") << QByteArrayList { "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello" } << false
                            << QByteArray("hello") << QString();
    QTest::newRow("split in header and body")
        << QByteArrayList { "HTTP/1.1 2", "00 OK\r\nContent-Le", "ngth: 11\r", "\n\r", "\nhello", " world" } << false
        << QByteArray("hello world") << QString();
    QTest::newRow("chunked, split across chunks")
        << QByteArrayList { chunked, "5\r\nhel", "lo\r\n6;name=value\r\n world\r", "\n0\r\n\r\n" } << false
        << QByteArray("hello world") << QString();
    QTest::newRow("chunked, trailer, names in any case") << QByteArrayList {
        "HTTP/1.1 200 OK\r\ntransfer-ENCODING: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\nX-Sum: 1\r\n\r\n"
    } << false << QByteArray("0123456789") << QString();
    QTest::newRow("chunked wins over a length") << QByteArrayList {
        "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"
    } << false << QByteArray("ok") << QString();
    QTest::newRow("interim answer first")
        << QByteArrayList { "HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok" } << false
        << QByteArray("ok") << QString();
    QTest::newRow("framed by the close") << QByteArrayList { "HTTP/1.1 200 OK\r\n\r\n", "all of ", "it" } << true
                                         << QByteArray("all of it") << QString();
    QTest::newRow("no content") << QByteArrayList { "HTTP/1.1 204 No Content\r\n\r\n" } << false << QByteArray()
                                << QString();
    QTest::newRow("bare LF line ends") << QByteArrayList { "HTTP/1.1 200 OK\nContent-Length: 2\n", "\nok" } << false
                                       << QByteArray("ok") << QString();
    QTest::newRow("mixed line ends") << QByteArrayList { "HTTP/1.1 200 OK\r\nContent-Length: 2\n\r\nok" } << false
                                     << QByteArray("ok") << QString();
    // A folded line continues the field before it: here no length comes, so the close frames the body.
    QTest::newRow("folded line is no field of its own")
        << QByteArrayList { "HTTP/1.1 200 OK\r\nX-Note: a\r\n Content-Length: 2\r\n\r\n", "okay" } << true
        << QByteArray("okay") << QString();

    QTest::newRow("length longer than what came")
        << QByteArrayList { "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort" } << true << QByteArray()
        << QStringLiteral("Connection closed");
    QTest::newRow("chunks cut short") << QByteArrayList { chunked, "5\r\nhel" } << true << QByteArray()
                                      << QStringLiteral("Connection closed");
    QTest::newRow("header cut short") << QByteArrayList { "HTTP/1.1 200 OK\r\nContent-Le" } << true << QByteArray()
                                      << QStringLiteral("Connection closed");
    QTest::newRow("server error") << QByteArrayList {
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy"
    } << false << QByteArray() << QStringLiteral("Error transferring ORIGIN/q - server replied: Service Unavailable");
    QTest::newRow("not HTTP") << QByteArrayList { "SSH-2.0-OpenSSH_9\r\n\r\n" } << false << QByteArray()
                              << QStringLiteral("Protocol error: no HTTP/1 status line");
    QTest::newRow("status below 100") << QByteArrayList { "HTTP/1.0 011 x\r\nContent-Length: 2\r\n\r\nok" } << false
                                      << QByteArray() << QStringLiteral("Protocol error: no HTTP/1 status line");
    QTest::newRow("status 000") << QByteArrayList { "HTTP/1.1 000 OK\r\nContent-Length: 2\r\n\r\nok" } << false
                                << QByteArray() << QStringLiteral("Protocol error: no HTTP/1 status line");
    QTest::newRow("status above 599") << QByteArrayList { "HTTP/1.1 600 Odd\r\nContent-Length: 2\r\n\r\nok" } << false
                                      << QByteArray() << QStringLiteral("Protocol error: no HTTP/1 status line");
    QTest::newRow("two lengths") << QByteArrayList {
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok"
    } << false << QByteArray() << QStringLiteral("Protocol error: invalid Content-Length");
    QTest::newRow("bad chunk size") << QByteArrayList { chunked + "-5\r\nhello\r\n0\r\n\r\n" } << false << QByteArray()
                                    << QStringLiteral("Protocol error: malformed chunk size");
    QTest::newRow("folded line first") << QByteArrayList { "HTTP/1.1 200 OK\r\n Content-Length: 2\r\n\r\nok" } << false
                                       << QByteArray() << QStringLiteral("Protocol error: malformed header line");
    QTest::newRow("space before the colon")
        << QByteArrayList { "HTTP/1.1 200 OK\r\nContent-Length : 2\r\n\r\nok" } << false << QByteArray()
        << QStringLiteral("Protocol error: malformed header line");
    QTest::newRow("switching protocols unasked")
        << QByteArrayList { "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n\x00\x00" } << false
        << QByteArray() << QStringLiteral("Protocol error: unexpected 101 Switching Protocols");
    QTest::newRow("gzip under the chunks")
        << QByteArrayList { "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\n\x1f\x8b\r\n0\r\n\r\n" }
        << false << QByteArray() << QStringLiteral("Protocol error: unsupported transfer coding \"gzip, chunked\"");
    QTest::newRow("gzip to the close") << QByteArrayList { "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n",
        "\x1f\x8b" } << true << QByteArray()
                                       << QStringLiteral("Protocol error: unsupported transfer coding \"gzip\"");
    QTest::newRow("chunk longer than its size")
        << QByteArrayList { chunked + "2\r\nhello\r\n0\r\n\r\n" } << false << QByteArray()
        << QStringLiteral("Protocol error: chunk longer than its size");

    const QString tooLarge = QStringLiteral("Reply body larger than 1048576 bytes");
    QTest::newRow("declared length too large")
        << QByteArrayList { "HTTP/1.1 200 OK\r\nContent-Length: 2097152\r\n\r\n" } << false << QByteArray() << tooLarge;
    QTest::newRow("body to the close too large")
        << QByteArrayList { "HTTP/1.1 200 OK\r\n\r\n", big } << true << QByteArray() << tooLarge;
    QTest::newRow("chunks too large") << QByteArrayList { chunked, "96000\r\n" + half + "\r\n", "96000\r\n" + half }
                                      << false << QByteArray() << tooLarge;
    QTest::newRow("header block too large") << QByteArrayList { "HTTP/1.1 200 OK\r\nX-Filler: " + big } << false
                                            << QByteArray() << QStringLiteral("Reply header larger than 1048576 bytes");
    QTest::newRow("chunk line never ends") << QByteArrayList { chunked + "1;" + big } << false << QByteArray()
                                           << QStringLiteral("Reply header larger than 1048576 bytes");
}

void tst_httpConnection::answersAreRead()
{
    QFETCH(QByteArrayList, segments);
    QFETCH(bool, closeAfter);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    scriptedServer server({ { segments, closeAfter, 0 } });
    httpConnection http(server.origin(), 60000);
    QSignalSpy spy(&http, &httpConnection::finished);
    http.get("/q");

    const result r = answer(spy, 1);
    QCOMPARE(r.error, QString(error).replace(QStringLiteral("ORIGIN"), server.origin().toString()));
    QCOMPARE(r.body, body);
    if (error.isEmpty())
        QVERIFY(r.status / 100 == 2);
    // Exactly one answer per request, even when the close follows an error.
    QTest::qWait(3 * gapMs);
    QCOMPARE(spy.size(), 1);
}

void tst_httpConnection::oneRequestAtATime()
{
    scriptedServer server({ { ok("first").segments, false, 300 }, ok("second") });
    httpConnection http(server.origin(), 60000);
    QSignalSpy spy(&http, &httpConnection::finished);
    http.get("/api/q");
    http.post("/api/a/7", "application/json", R"({"ok":true})");

    QVERIFY(server.waitForRequests(1));
    QTest::qWait(150);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(answer(spy, 1).body, QByteArray("first"));
    QCOMPARE(answer(spy, 2).body, QByteArray("second"));
    QCOMPARE(server.connectionOf, QList<int>({ 0, 0 }));

    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.serverPort()) + "\r\n";
    QCOMPARE(server.requests.at(0), "GET /api/q HTTP/1.1\r\n" + host + "\r\n");
    const QByteArray post = server.requests.at(1);
    QVERIFY(post.startsWith("POST /api/a/7 HTTP/1.1\r\n" + host));
    QVERIFY(post.contains("\r\nContent-Type: application/json\r\n"));
    QVERIFY(post.contains("\r\nContent-Length: 11\r\n"));
    QVERIFY(post.endsWith("\r\n\r\n{\"ok\":true}"));
}

void tst_httpConnection::connectionIsKeptWhenAllowed_data()
{
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QList<int>>("connections");
    QTest::newRow("HTTP/1.1") << QByteArray("HTTP/1.1 200 OK") << QByteArray() << QList<int> { 0, 0, 0 };
    QTest::newRow("HTTP/1.1, close") << QByteArray("HTTP/1.1 200 OK") << QByteArray("Connection: Close\r\n")
                                     << QList<int> { 0, 1, 2 };
    QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK") << QByteArray() << QList<int> { 0, 1, 2 };
    QTest::newRow("HTTP/1.0, keep-alive")
        << QByteArray("HTTP/1.0 200 OK") << QByteArray("Connection: keep-alive\r\n") << QList<int> { 0, 0, 0 };
    QTest::newRow("error answer") << QByteArray("HTTP/1.1 500 Internal Server Error") << QByteArray()
                                  << QList<int> { 0, 0, 0 };
}

void tst_httpConnection::connectionIsKeptWhenAllowed()
{
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, headers);
    QFETCH(QList<int>, connections);
    const scriptedReply reply { { statusLine + "\r\n" + headers + "Content-Length: 2\r\n\r\nok" }, false, 0 };
    scriptedServer server({ reply, reply, reply });
    httpConnection http(server.origin(), 60000);
    QSignalSpy spy(&http, &httpConnection::finished);
    // Each request made from the answer to the one before, as the poller does.
    connect(&http, &httpConnection::finished, &http, [&]() {
        if (spy.size() < 3)
            http.get("/q");
    });
    http.get("/q");
    QVERIFY(answer(spy, 3).status != -1);
    QCOMPARE(server.connectionOf, connections);
}

void tst_httpConnection::faultyFramingEndsTheConnection_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("length beside chunks")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n")
        << QByteArray("ok");
    QTest::newRow("bytes after the body")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nbad")
        << QByteArray("ok");
}

// Each answer is read, but its connection carries no further request.
void tst_httpConnection::faultyFramingEndsTheConnection()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, body);
    const scriptedReply r { { reply }, false, 0 };
    scriptedServer server({ r, r });
    httpConnection http(server.origin(), 60000);
    QSignalSpy spy(&http, &httpConnection::finished);
    connect(&http, &httpConnection::finished, &http, [&]() {
        if (spy.size() < 2)
            http.get("/q");
    });
    http.get("/q");
    QCOMPARE(answer(spy, 2).body, body);
    QCOMPARE(spy.at(0).at(1).toByteArray(), body);
    QCOMPARE(server.connectionOf, QList<int>({ 0, 1 }));
}

void tst_httpConnection::keptConnectionClosedByTheServer_data()
{
    QTest::addColumn<QList<scriptedReply>>("script");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QList<int>>("connections");

    scriptedReply answerThenClose = ok("one");
    answerThenClose.closeAfter = true;
    const scriptedReply closeUnanswered { {}, true, 0 };
    QTest::newRow("closed while idle") << QList<scriptedReply> { answerThenClose, ok("two") } << QString()
                                       << QList<int> { 0, 1 };
    QTest::newRow("closed as the request came")
        << QList<scriptedReply> { ok("one"), closeUnanswered, ok("two") } << QString() << QList<int> { 0, 0, 1 };
    QTest::newRow("new connection closed too") << QList<scriptedReply> { ok("one"), closeUnanswered, closeUnanswered }
                                               << QStringLiteral("Connection closed") << QList<int> { 0, 0, 1 };
}

void tst_httpConnection::keptConnectionClosedByTheServer()
{
    QFETCH(QList<scriptedReply>, script);
    QFETCH(QString, error);
    QFETCH(QList<int>, connections);
    scriptedServer server(script);
    httpConnection http(server.origin(), 60000);
    QSignalSpy spy(&http, &httpConnection::finished);
    http.get("/q");
    QCOMPARE(answer(spy, 1).body, QByteArray("one"));
    QTest::qWait(200);
    http.get("/q");
    const result second = answer(spy, 2);
    QCOMPARE(second.error, error);
    QCOMPARE(second.body, error.isEmpty() ? QByteArray("two") : QByteArray());
    // A second loss is the server's doing: no third attempt.
    QTest::qWait(200);
    QCOMPARE(server.connectionOf, connections);
    QCOMPARE(spy.size(), 2);
}

void tst_httpConnection::transferTimeout_data()
{
    QTest::addColumn<QList<scriptedReply>>("script");
    QTest::addColumn<QString>("error");
    QByteArrayList trickle { "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n" };
    for (int i = 0; i < 30; ++i)
        trickle.append("z");
    QTest::newRow("silent server") << QList<scriptedReply> { scriptedReply(), ok("next") }
                                   << QStringLiteral("Operation canceled");
    QTest::newRow("slow but moving") << QList<scriptedReply> { { trickle, false, 0 }, ok("next") } << QString();
    // Bytes keep moving, yet the answer would take longer than the deadline.
    QByteArrayList endless { "HTTP/1.1 200 OK\r\nX-Slow: " };
    for (int i = 0; i < 200; ++i)
        endless.append("z");
    QTest::newRow("trickling past the deadline")
        << QList<scriptedReply> { { endless, false, 0 }, ok("next") } << QStringLiteral("Operation canceled");
    QByteArrayList interim;
    for (int i = 0; i < 200; ++i)
        interim.append("HTTP/1.1 100 Continue\r\n\r\n");
    QTest::newRow("interim answers without end")
        << QList<scriptedReply> { { interim, false, 0 }, ok("next") } << QStringLiteral("Operation canceled");
}

void tst_httpConnection::transferTimeout()
{
    QFETCH(QList<scriptedReply>, script);
    QFETCH(QString, error);
    const int timeoutMs = 300;
    scriptedServer server(script);
    const int deadlineMs = 1500;
    httpConnection http(server.origin(), timeoutMs);
    http.setDeadline(deadlineMs);
    QSignalSpy spy(&http, &httpConnection::finished);
    QElapsedTimer clock;
    clock.start();
    http.get("/q");
    QCOMPARE(answer(spy, 1).error, error);
    QVERIFY(clock.elapsed() >= timeoutMs - 20);
    QVERIFY2(clock.elapsed() < deadlineMs + 1000, qPrintable(QString::number(clock.elapsed())));
    // The connection serves the next request after either.
    http.get("/q");
    QCOMPARE(answer(spy, 2).body, QByteArray("next"));
}

void tst_httpConnection::refusedConnection()
{
    QUrl origin;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        origin = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    }
    httpConnection http(origin, 60000);
    QSignalSpy spy(&http, &httpConnection::finished);
    http.get("/q");
    const result r = answer(spy, 1);
    QCOMPARE(r.status, 0);
    QCOMPARE(r.error, QStringLiteral("Connection refused"));
}

void tst_httpConnection::certificateIsVerified()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS library");
    tlsServer server({ ok("secret") });
    httpConnection http(server.tlsOrigin(), 60000);
    QSignalSpy spy(&http, &httpConnection::finished);
    http.get("/q");
    const result r = answer(spy, 1);
    QVERIFY2(r.error.startsWith(QStringLiteral("SSL handshake failed: ")), qPrintable(r.error));
    QVERIFY(r.body.isEmpty());
    QVERIFY(server.requests.isEmpty());
}

void tst_httpConnection::testAuthority_data()
{
    QTest::addColumn<QString>("altName");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the name asked for") << QStringLiteral("IP:127.0.0.1") << true;
    QTest::newRow("another name") << QStringLiteral("DNS:other.example") << false;
}

// The client trusts an authority made for the test; the server's certificate
// must then also carry the name the client asked for.
void tst_httpConnection::testAuthority()
{
    QFETCH(QString, altName);
    QFETCH(bool, accepted);
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS library");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY2(testCertificates::makeAuthority(dir.path(), QStringLiteral("ca"),
                 QStringLiteral("/CN=Hestavar test authority"), testCertificates::rsaKey)
            && testCertificates::makeServer(
                dir.path(), QStringLiteral("ca"), altName, QStringLiteral("/CN=server"), testCertificates::rsaKey),
        "openssl could not make the test authority");
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    trusting.setCaCertificates({ QSslCertificate(fileBytes(dir.filePath(QStringLiteral("ca.crt")))) });
    QSslConfiguration::setDefaultConfiguration(trusting);

    tlsServer server({ ok("secret") }, fileBytes(dir.filePath(QStringLiteral("server.key"))),
        fileBytes(dir.filePath(QStringLiteral("server.crt"))));
    httpConnection http(server.tlsOrigin(), 60000);
    QSignalSpy spy(&http, &httpConnection::finished);
    http.get("/q");
    const result r = answer(spy, 1);
    QSslConfiguration::setDefaultConfiguration(before);
    if (accepted) {
        QCOMPARE(r.error, QString());
        QCOMPARE(r.body, QByteArray("secret"));
        QCOMPARE(server.requests.size(), 1);
    } else {
        QVERIFY2(r.error.startsWith(QStringLiteral("SSL handshake failed: ")), qPrintable(r.error));
        QVERIFY2(r.error.contains(QStringLiteral("host name")), qPrintable(r.error));
        QVERIFY(r.body.isEmpty());
        QVERIFY(server.requests.isEmpty());
    }
}

QTEST_GUILESS_MAIN(tst_httpConnection)
#include "tst_httpConnection.moc"
