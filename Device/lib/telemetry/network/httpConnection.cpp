/*
 * Sends queued GET and POST requests one at a time to a single origin, reusing the connection when
 * the server allows it. startNext() picks the open socket or a new one, send() writes the request
 * at the head of the queue, and arriving bytes are fed to the parser until it completes or fails.
 * Each request ends in finish(), which removes it, emits finished() and starts the next. m_active
 * is true from startNext() to finish(), and the request stays at the head of the queue all that
 * time.
 */
#include "httpConnection.h"

#include <QPointer>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>

httpConnection::httpConnection(const QUrl &origin, int transferTimeoutMs, QObject *parent)
    : QObject(parent),
      m_origin(origin.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment))
{
    const QString host = origin.host(QUrl::FullyEncoded);
    // A colon in the host means an IPv6 address, which the Host header needs in brackets: "::1"
    // becomes "[::1]".
    m_hostHeader = (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host).toLatin1();
    // port() is -1 when the URL names none, and the header then leaves it out too.
    if (origin.port() != -1)
        m_hostHeader += ':' + QByteArray::number(origin.port());
    // Two limits: m_timeout restarts whenever bytes move, so it catches a stalled transfer, while
    // m_deadline runs from startNext() without a restart and bounds the whole request, a repeated
    // attempt included.
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(transferTimeoutMs);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(defaultDeadlineMs);
    const auto cancel = [this]() {
        if (!m_active)
            return;
        closeSocket();
        finish(0, QByteArray(), QStringLiteral("Operation canceled"), false);
    };
    connect(&m_timeout, &QTimer::timeout, this, cancel);
    connect(&m_deadline, &QTimer::timeout, this, cancel);
}

httpConnection::~httpConnection()
{
    // Nothing may be reported from a connection that is going away.
    if (m_socket)
        m_socket->disconnect(this);
}

void httpConnection::get(const QByteArray &target)
{
    enqueue({ QByteArrayLiteral("GET"), target, QByteArray(), QByteArray() });
}

void httpConnection::post(const QByteArray &target, const QByteArray &contentType, const QByteArray &body)
{
    enqueue({ QByteArrayLiteral("POST"), target, contentType, body });
}

// While a request is active this only queues, and finish() starts the new one in its turn.
void httpConnection::enqueue(request r)
{
    m_queue.append(std::move(r));
    if (!m_active)
        startNext();
}

void httpConnection::startNext()
{
    if (m_queue.isEmpty())
        return;
    m_active = true;
    m_retried = false;
    m_timeout.start();
    m_deadline.start();
    // A socket that exists but is no longer connected is replaced by open().
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        send();
    else
        open();
}

void httpConnection::open()
{
    closeSocket();
    m_served = false;
    // Cleared here as well as in send(), so that a failure to connect is not taken for a kept
    // connection that went stale.
    m_reused = false;
    const bool tls = m_origin.scheme() == QLatin1String("https");
    QSslSocket *ssl = tls ? new QSslSocket(this) : nullptr;
    m_socket = tls ? ssl : new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &httpConnection::bytesArrived);
    connect(m_socket, &QTcpSocket::disconnected, this, &httpConnection::peerClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &httpConnection::socketError);
    // Keeps a long upload from timing out as long as the socket still takes bytes.
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this]() {
        if (m_active)
            m_timeout.start();
    });
    const QString host = m_origin.host();
    if (tls) {
        // The request is written only after the handshake, so nothing of it leaves unencrypted.
        connect(ssl, &QSslSocket::encrypted, this, &httpConnection::send);
        connect(ssl, qOverload<const QList<QSslError> &>(&QSslSocket::sslErrors), this, &httpConnection::sslErrors);
        // The host name given here is the one the certificate must carry.
        ssl->connectToHostEncrypted(host, quint16(m_origin.port(443)));
    } else {
        connect(m_socket, &QTcpSocket::connected, this, &httpConnection::send);
        m_socket->connectToHost(host, quint16(m_origin.port(80)));
    }
}

void httpConnection::send()
{
    const request &r = m_queue.first();
    // True when an earlier request was already answered on this socket; transportFailed() repeats
    // a request only in that case.
    m_reused = m_served;
    m_parser.reset();
    QByteArray head = r.method + ' ' + r.target + " HTTP/1.1\r\nHost: " + m_hostHeader + "\r\n";
    if (r.method == "POST") {
        head += "Content-Type: " + r.contentType + "\r\nContent-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    }
    // For a GET the body is empty, so the request ends with the blank line.
    m_socket->write(head + "\r\n" + r.body);
}

void httpConnection::bytesArrived()
{
    QByteArray data = m_socket->readAll();
    if (!m_active) {
        // Nothing is asked: whatever the server says now has no place.
        closeSocket();
        return;
    }
    // Any bytes count as progress, even when the answer is not complete yet.
    m_timeout.start();
    switch (m_parser.feed(data)) {
    case httpResponseParser::state::incomplete:
        break;
    case httpResponseParser::state::failed:
        closeSocket();
        finish(0, QByteArray(), m_parser.error(), false);
        break;
    case httpResponseParser::state::complete:
        answered();
        break;
    }
}

// Only 2xx counts as success: 204 / 100 is 2, while 301 and 404 give an error text and an empty
// body. Redirects are not followed. An error status does not cost the connection if the server
// keeps it open.
void httpConnection::answered()
{
    if (m_parser.status() / 100 == 2) {
        finish(m_parser.status(), m_parser.body(), QString(), m_parser.keepAlive());
        return;
    }
    finish(m_parser.status(), QByteArray(),
        QStringLiteral("Error transferring %1 - server replied: %2")
            .arg(urlText(m_queue.first().target), QString::fromLatin1(m_parser.reason())),
        m_parser.keepAlive());
}

// Reached from both the disconnected signal and the remote-close error. Whichever comes first
// drops the socket and its signal connections, so the other does not arrive for the same close.
void httpConnection::peerClosed()
{
    if (!m_active) {
        closeSocket();
        return;
    }
    // Bytes that came with the close are part of the answer.
    if (m_socket->bytesAvailable() > 0) {
        // bytesArrived() can end this request and start the next on a new socket; the comparison
        // below then shows that this close belongs to the old one.
        const QPointer<QTcpSocket> socket(m_socket);
        bytesArrived();
        if (!m_active || m_socket != socket)
            return;
    }
    // An answer may have the end of the connection as its only end mark, so the parser is told of
    // the close before it is treated as a failure.
    if (m_parser.finish() == httpResponseParser::state::complete) {
        closeSocket();
        answered();
        return;
    }
    transportFailed(QStringLiteral("Connection closed"));
}

void httpConnection::socketError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        peerClosed();
        return;
    case QAbstractSocket::ConnectionRefusedError:
        transportFailed(QStringLiteral("Connection refused"));
        return;
    case QAbstractSocket::HostNotFoundError:
        transportFailed(QStringLiteral("Host %1 not found").arg(m_origin.host()));
        return;
    case QAbstractSocket::SslHandshakeFailedError:
        // The conditional yields a copy of m_sslError. That matters because transportFailed()
        // clears the member through closeSocket() before it uses the text.
        transportFailed(m_sslError.isEmpty() ? QStringLiteral("SSL handshake failed: %1").arg(m_socket->errorString())
                                             : m_sslError);
        return;
    default:
        transportFailed(m_socket->errorString());
        return;
    }
}

// Only records the reasons for socketError() to report. The errors are not ignored, so the
// handshake still fails.
void httpConnection::sslErrors(const QList<QSslError> &errors)
{
    QStringList texts;
    for (const QSslError &e : errors)
        texts.append(e.errorString());
    m_sslError = QStringLiteral("SSL handshake failed: %1").arg(texts.join(QStringLiteral(", ")));
}

void httpConnection::transportFailed(const QString &text)
{
    closeSocket();
    if (!m_active)
        return;
    // A server may drop an idle kept connection just as the next request is written. Such a
    // request is sent once more on a new socket, provided the parser is still untouched; it is
    // still at the head of the queue, so open() and send() pick it up again.
    if (m_reused && !m_retried && m_parser.untouched()) {
        m_retried = true;
        open();
        return;
    }
    finish(0, QByteArray(), text, false);
}

void httpConnection::finish(int status, const QByteArray &body, const QString &error, bool keepConnection)
{
    m_timeout.stop();
    m_deadline.stop();
    // The state is settled before finished() is emitted, so a receiver can call get() or post()
    // from its slot. That call starts the request at once, and the check at the end then avoids
    // starting a second.
    m_active = false;
    m_queue.removeFirst();
    if (keepConnection)
        m_served = true;
    else
        closeSocket();
    const QPointer<httpConnection> alive(this);
    Q_EMIT finished(status, body, error);
    // The receiver may have made the next request already, or ended us.
    if (alive && !m_active)
        startNext();
}

void httpConnection::closeSocket()
{
    if (!m_socket)
        return;
    // Must come before abort(), which would otherwise signal the disconnect back into
    // peerClosed().
    m_socket->disconnect(this);
    m_socket->abort();
    // We may be inside one of its signals.
    m_socket->deleteLater();
    m_socket = nullptr;
    m_sslError.clear();
}

// m_origin was stripped of user info in the constructor, so a name or password in the configured
// URL does not show up in error texts.
QString httpConnection::urlText(const QByteArray &target) const
{
    return m_origin.toString(QUrl::FullyEncoded) + QString::fromLatin1(target);
}
