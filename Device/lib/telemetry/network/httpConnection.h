#ifndef HTTPCONNECTION_H
#define HTTPCONNECTION_H

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "httpResponseParser.h"

class QSslError;
class QTcpSocket;

// A small HTTP/1.1 client for one server: http on a QTcpSocket, https on a
// QSslSocket that verifies the certificate and the host name as Qt does by
// default (errors are never ignored). It carries one request at a time;
// requests made meanwhile wait their turn. The connection stays open between
// requests when the server allows it, and a kept connection that the server
// closed while idle is reopened once, without an error. Everything runs on
// the owner's event loop, with no blocking call.
// The error texts are worded as Qt's network access gives them, since
// installers search journals for them.
class httpConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultDeadlineMs = 60000;

    // `origin` gives the scheme, the host and the port (the scheme's default when
    // none). A request with no byte moving for `transferTimeoutMs` is cancelled,
    // and so is one not answered within its deadline, however its bytes move:
    // a server that trickles or repeats interim answers cannot hold it.
    httpConnection(const QUrl &origin, int transferTimeoutMs, QObject *parent = nullptr);
    void setDeadline(int ms) { m_deadline.setInterval(ms); }
    ~httpConnection() override;

    // `target` is the encoded path of the request ("/a/b").
    void get(const QByteArray &target);
    void post(const QByteArray &target, const QByteArray &contentType, const QByteArray &body);

Q_SIGNALS:
    // Once per request, in the order they were made. `error` is empty for a 2xx
    // answer; `status` is 0 when no answer came.
    void finished(int status, const QByteArray &body, const QString &error);

private:
    struct request {
        QByteArray method;
        QByteArray target;
        QByteArray contentType;
        QByteArray body;
    };

    void enqueue(request r);
    void startNext();
    void open();
    void send();
    void bytesArrived();
    // A whole answer is in: a 2xx one is delivered, any other is an error.
    void answered();
    void peerClosed();
    void socketError(QAbstractSocket::SocketError error);
    void sslErrors(const QList<QSslError> &errors);
    // The transfer broke: tries a fresh connection once if a kept one went away
    // before answering, else ends the request with `text`.
    void transportFailed(const QString &text);
    void finish(int status, const QByteArray &body, const QString &error, bool keepConnection);
    void closeSocket();
    QString urlText(const QByteArray &target) const;

    QUrl m_origin;
    QByteArray m_hostHeader;
    QTcpSocket *m_socket = nullptr;
    QTimer m_timeout;
    QTimer m_deadline;
    httpResponseParser m_parser;
    QList<request> m_queue;
    bool m_active = false;
    // The socket has already carried an answer, so a close before the next one
    // is the server ending an idle connection rather than a failure.
    bool m_served = false;
    bool m_reused = false;
    bool m_retried = false;
    QString m_sslError;
};

#endif
