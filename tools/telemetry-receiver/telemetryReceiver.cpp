/*
 * Plays a small HTTP server for device telemetry and RPC calls on top of QTcpServer. Bytes from
 * each connection gather in a per-socket buffer, and onData parses that buffer again from the
 * start whenever more arrive, until a whole request is there. The request then ends in answer(),
 * which writes the reply and closes the connection, or in poll(), which may hold the socket.
 * Queued calls and held polls are two waiting lines that meet: whichever side comes first waits
 * for the other.
 */
#include "telemetryReceiver.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace
{

const QByteArray headerEnd("\r\n\r\n");

QByteArray reason(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 403:
        return "Forbidden";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 503:
        return "Service Unavailable";
    default:
        // Reached by statuses given to setStatus that have no case above: 204 reads "OK", 500
        // reads "Error".
        return status < 300 ? "OK" : "Error";
    }
}

// The value of header `name` (compared without case) in the header block, or a null array.
QByteArray headerValue(const QList<QByteArray> &lines, const QByteArray &name)
{
    // Only the line's side is lower-cased, so `name` must be passed in lower case. The first match
    // wins, and trimming also drops the '\r' left by splitting on '\n'.
    for (const QByteArray &line : lines) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

} // namespace

telemetryReceiver::telemetryReceiver(const QByteArray &deviceToken, QObject *parent)
    : QObject(parent), token(deviceToken), server(new QTcpServer(this)), refused(0), forcedStatus(0), lastCallId(0)
{
    connect(server, &QTcpServer::newConnection, this, &telemetryReceiver::onConnection);
}

void telemetryReceiver::setStatus(int status)
{
    forcedStatus = status;
}

bool telemetryReceiver::listen(quint16 port, const QHostAddress &address)
{
    // Port 0 lets the system pick a free port, which port() then reports.
    return server->listen(address, port);
}

void telemetryReceiver::close()
{
    // Stops new connections only; sockets already accepted live on until they disconnect.
    server->close();
}

quint16 telemetryReceiver::port() const
{
    return server->serverPort();
}

QString telemetryReceiver::errorString() const
{
    return server->errorString();
}

void telemetryReceiver::onConnection()
{
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            buffers.remove(socket);
            // Without this, queueCall could hand a call to a socket that is gone.
            heldPolls.removeAll(socket);
            socket->deleteLater();
        });
    }
}

void telemetryReceiver::onData(QTcpSocket *socket)
{
    // A reference into the hash: answer() removes the entry, so the buffer must not be touched
    // after it.
    QByteArray &buffer = buffers[socket];
    // Taken before the new bytes are added, so that 100 Continue is sent just once, when the
    // header first becomes complete.
    const bool hadHeader = buffer.contains(headerEnd);
    buffer += socket->readAll();
    const int end = buffer.indexOf(headerEnd);
    if (end < 0) {
        if (buffer.size() > maxBody)
            answer(socket, 413);
        return;
    }
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> request = lines.first().trimmed().split(' ');
    if (request.size() != 3) {
        answer(socket, 400);
        return;
    }
    bool lengthOk = false;
    const QByteArray lengthText = headerValue(lines, "content-length");
    const qint64 length = lengthText.isNull() && request.at(0) == "GET" ? 0 : lengthText.toLongLong(&lengthOk);
    if ((!lengthOk && length != 0) || length < 0) {
        answer(socket, 411);
        return;
    }
    if (length > maxBody) {
        answer(socket, 413);
        return;
    }
    if (!hadHeader && headerValue(lines, "expect").toLower() == "100-continue")
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    const int bodyStart = end + headerEnd.size();
    // With the blank line at offset 120 and a length of 50, the body starts at 124 and this waits
    // until 174 bytes are in.
    if (buffer.size() - bodyStart < length)
        return;

    const QByteArray body = buffer.mid(bodyStart, int(length));
    // The leading slash gives an empty first part: "/api/v1/T/rpc/7" splits into six, with the id
    // "7" last.
    const QList<QByteArray> parts = request.at(1).split('/');
    // "", "api", "v1", token, "rpc"[, id]
    const bool rpc = parts.size() >= 5 && parts.size() <= 6 && parts.at(0).isEmpty() && parts.at(1) == "api"
        && parts.at(2) == "v1" && parts.at(4) == "rpc";
    if (rpc) {
        if (parts.at(3) != token) {
            answer(socket, 401);
        } else if (parts.size() == 5 && request.at(0) == "GET") {
            buffers.remove(socket);
            poll(socket);
        } else if (parts.size() == 6 && request.at(0) == "POST") {
            answer(socket, 200);
            Q_EMIT rpcAnswered(parts.at(5).toInt(), body);
        } else {
            answer(socket, 405);
        }
        return;
    }
    // "", "api", "v1", token, "telemetry"
    if (parts.size() != 5 || !parts.at(0).isEmpty() || parts.at(1) != "api" || parts.at(2) != "v1"
        || parts.at(4) != "telemetry") {
        answer(socket, 404);
        return;
    }
    if (request.at(0) != "POST") {
        answer(socket, 405);
        return;
    }
    // A forced status overrides the token both ways: 503 refuses the right one, 204 accepts a
    // wrong one. RPC calls above ignore it.
    const int status = forcedStatus ? forcedStatus : (parts.at(3) == token ? 200 : 401);
    if (status < 200 || status >= 300) {
        answer(socket, status);
        return;
    }
    // Both lists grow together, so the same index gives a body and its content type.
    accepted.append(body);
    acceptedTypes.append(headerValue(lines, "content-type"));
    answer(socket, status);
    Q_EMIT bodyAccepted(body);
}

void telemetryReceiver::queueCall(const QByteArray &method, const QByteArray &params)
{
    // `method` and `params` go in verbatim, so they must already be valid inside JSON. A first
    // call "reboot" without params becomes {"id":1,"method":"reboot","params":{}}.
    calls.append("{\"id\":" + QByteArray::number(++lastCallId) + ",\"method\":\"" + method
        + "\",\"params\":" + (params.isEmpty() ? QByteArray("{}") : params) + '}');
    if (!heldPolls.isEmpty())
        poll(heldPolls.takeFirst());
}

void telemetryReceiver::poll(QTcpSocket *socket)
{
    if (!calls.isEmpty()) {
        answer(socket, 200, calls.takeFirst());
        return;
    }
    // Polls are held only while no call is queued, and the longest-held one is served first.
    heldPolls.append(socket);
    // As the server does: no call within its wait is an empty answer.
    QTimer::singleShot(pollWaitMs, socket, [this, socket]() {
        // A poll already served has left the list, so the timer does not answer it twice. With the
        // socket as context, the timer also lapses if the socket is deleted.
        if (heldPolls.removeAll(socket) > 0)
            answer(socket, 200);
    });
}

void telemetryReceiver::answer(QTcpSocket *socket, int status, const QByteArray &body)
{
    if (status < 200 || status >= 300) {
        ++refused;
        Q_EMIT requestRefused(status);
    }
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + body);
    buffers.remove(socket);
    // Closes only after the pending reply has been written out.
    socket->disconnectFromHost();
}
