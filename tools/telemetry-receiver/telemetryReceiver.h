#ifndef TELEMETRYRECEIVER_H
#define TELEMETRYRECEIVER_H

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>

class QTcpServer;
class QTcpSocket;

// Answers the ThingsBoard device telemetry call, POST /api/v1/<token>/telemetry:
// 200 for the configured token, 401 for any other; 404 for other paths. One
// request per connection, which is how curl posts.
// It also plays the server's side of device RPC: a poll (GET /api/v1/<token>/rpc)
// is held until a call is queued (or answered empty after pollWaitMs), and the
// device's answer (POST /api/v1/<token>/rpc/<id>) is handed on.
class telemetryReceiver : public QObject
{
    Q_OBJECT
public:
    static const int maxBody = 1024 * 1024;
    static const int pollWaitMs = 10000;

    explicit telemetryReceiver(const QByteArray &token, QObject *parent = nullptr);

    // Loopback only: the receiver is a development stand-in, never a service.
    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    void close();
    quint16 port() const;
    QString errorString() const;

    // Answers every well-formed telemetry call with `status` instead of judging
    // the token: a 2xx keeps the body, anything else refuses it (a revoked token,
    // an overloaded server).
    void setStatus(int status);

    // The next poll gets {"id": <n>, "method": .., "params": ..}, ids counting from 1.
    void queueCall(const QByteArray &method, const QByteArray &params);

    QList<QByteArray> bodies() const { return accepted; }
    QList<QByteArray> contentTypes() const { return acceptedTypes; }
    int refusedCount() const { return refused; }

Q_SIGNALS:
    void bodyAccepted(QByteArray body);
    void requestRefused(int status);
    void rpcAnswered(int id, QByteArray body);

private:
    void onConnection();
    void onData(QTcpSocket *socket);
    void answer(QTcpSocket *socket, int status, const QByteArray &body = QByteArray());
    void poll(QTcpSocket *socket);

    QByteArray token;
    QTcpServer *server;
    QHash<QTcpSocket *, QByteArray> buffers;
    QList<QByteArray> accepted;
    QList<QByteArray> acceptedTypes;
    int refused;
    int forcedStatus;
    QList<QByteArray> calls;
    QList<QTcpSocket *> heldPolls;
    int lastCallId;
};

#endif
