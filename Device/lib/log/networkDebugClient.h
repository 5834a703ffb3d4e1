#ifndef NETWORKDEBUGCLIENT_H
#define NETWORKDEBUGCLIENT_H

#include <QString>

#include "debugClient.h"

class QTcpSocket;

// Streams every encoded registration and accepted debug text to one debug
// server. It makes a single connection attempt at creation and does not
// reconnect: what is written after a failed attempt is lost.
class networkDebugClient : public debugClient
{
    Q_OBJECT
public:
    explicit networkDebugClient(const QString &host, int port = 4567, QObject *parent = nullptr);
    ~networkDebugClient() override;

    void transmit(QByteArray message) override;

    // Call on the thread that created the client.
    bool isConnected() const;

    // What waits for a slow or not yet reached server is bounded; messages
    // beyond it are dropped whole, so the stream stays readable.
    static constexpr int maxPendingBytes = 8 * 1024 * 1024;

protected Q_SLOTS:
    void attach() override;

private Q_SLOTS:
    void flushAtExit();

private:
    void send(const QByteArray &message);

    QTcpSocket *connection;
    int port;
    QString m_host;
    QByteArray m_pending; // written while connecting; touched on the socket's thread only
};

#endif
