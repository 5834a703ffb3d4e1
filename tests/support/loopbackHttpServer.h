#ifndef LOOPBACKHTTPSERVER_H
#define LOOPBACKHTTPSERVER_H

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// A web server on the loopback for tests: it gathers each request (its head and
// a body framed by Content-Length) and hands it to the test's handler, which
// writes the answer on the peer at once, later, or never (a held long poll).
// Every request is kept in full, with the time it arrived.
class loopbackHttpServer
{
public:
    using handler = std::function<void(QTcpSocket *peer, const QByteArray &request, const QByteArray &body)>;

    explicit loopbackHttpServer(handler answer);

    // "127.0.0.1:<port>"
    QString host() const;
    // The requests whose method is `method`, head and body.
    QByteArrayList startingWith(const QByteArray &method) const;
    // The first line of request `i`.
    QString requestLine(int i) const;
    bool waitForRequests(int n, int ms = 10000) const;

    // An answer with its status, a JSON content type and the body's length.
    static void reply(QTcpSocket *peer, int status, const QByteArray &body);
    // Takes the first whole request (its head and a body framed by
    // Content-Length) off the front of `pending`; false while it is incomplete.
    static bool takeRequest(QByteArray &pending, QByteArray *request, QByteArray *body);

    QByteArrayList requests;
    QList<qint64> arrivals;

private:
    void read(QTcpSocket *peer);

    handler m_answer;
    QElapsedTimer m_clock;
    QHash<QTcpSocket *, QByteArray> m_partial;
    // Last, so that it goes first: its sockets' ends still reach m_partial.
    QTcpServer m_server;
};

#endif
