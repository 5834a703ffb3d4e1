/*
 * Collects the bytes of each connection until takeRequest can cut a whole request off the front,
 * then records it and calls the handler. Everything runs from socket signals, so the test has to
 * keep events moving, as waitForRequests does.
 */
#include "loopbackHttpServer.h"

#include <QTcpSocket>
#include <QTest>

loopbackHttpServer::loopbackHttpServer(handler answer) : m_answer(std::move(answer))
{
    // The values in arrivals are milliseconds since this moment.
    m_clock.start();
    QObject::connect(&m_server, &QTcpServer::newConnection, [this]() {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket *peer = m_server.nextPendingConnection()) {
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [this, peer]() { read(peer); });
            QObject::connect(peer, &QTcpSocket::disconnected, peer, [this, peer]() {
                // The entry is keyed by the socket's address, which a later socket may be given
                // again.
                m_partial.remove(peer);
                peer->deleteLater();
            });
        }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
}

QString loopbackHttpServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
}

QByteArrayList loopbackHttpServer::startingWith(const QByteArray &method) const
{
    QByteArrayList found;
    for (const QByteArray &r : requests) {
        if (r.startsWith(method + ' '))
            found.append(r);
    }
    return found;
}

QString loopbackHttpServer::requestLine(int i) const
{
    const QByteArray &r = requests.at(i);
    return QString::fromLatin1(r.left(r.indexOf("\r\n")));
}

bool loopbackHttpServer::waitForRequests(int n, int ms) const
{
    return QTest::qWaitFor([this, n]() { return requests.size() >= n; }, ms);
}

void loopbackHttpServer::reply(QTcpSocket *peer, int status, const QByteArray &body)
{
    const QByteArray reason = status == 200 ? "OK" : status == 500 ? "Internal Server Error" : "Status";
    peer->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
        + body);
}

bool loopbackHttpServer::takeRequest(QByteArray &pending, QByteArray *request, QByteArray *body)
{
    const int end = pending.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    int length = 0;
    // Splitting at '\n' leaves a '\r' on the line, which trimmed() removes before the number is
    // read. Without the header the length stays 0.
    for (const QByteArray &line : pending.left(end).split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toInt();
    }
    // With the head ending at 40 and a length of 10, 40 + 4 + 10 = 54 bytes must be there; until
    // then pending is left untouched.
    if (pending.size() < end + 4 + length)
        return false;
    *request = pending.left(end + 4 + length);
    *body = pending.mid(end + 4, length);
    pending.remove(0, end + 4 + length);
    return true;
}

void loopbackHttpServer::read(QTcpSocket *peer)
{
    QByteArray &pending = m_partial[peer];
    pending += peer->readAll();
    QByteArray request;
    QByteArray body;
    // One read may bring several requests or only part of one; an incomplete rest waits in
    // m_partial for the next read.
    while (takeRequest(pending, &request, &body)) {
        requests.append(request);
        arrivals.append(m_clock.elapsed());
        m_answer(peer, request, body);
    }
}
