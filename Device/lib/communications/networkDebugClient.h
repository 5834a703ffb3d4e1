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

protected Q_SLOTS:
    void attach() override;
    void detach() override;

private:
    QTcpSocket *connection;
    int port;
    QString m_host;
};

#endif
