#ifndef NETWORKDEBUGSERVER_H
#define NETWORKDEBUGSERVER_H

#include <QHostAddress>
#include <QList>

#include "debugClient.h"

class QTcpServer;
class QTcpSocket;

// Streams every encoded registration and accepted debug text to each connected
// viewer. A late viewer is first sent every registration made so far, so it can
// rebuild the component tree. Viewers are not authenticated: anyone who can
// reach the address reads the whole log, hence loopback by default.
class networkDebugServer : public debugClient
{
    Q_OBJECT
public:
    explicit networkDebugServer(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost), int port = 1234,
        QObject *parent = nullptr);

    void transmit(QByteArray message) override;

    void setPort(int newPort);
    void listen();
    void shutdown();

    bool isListening() const;
    int serverPort() const;
    QString errorString() const;
    int viewerCount() const;

    // A viewer that stops reading is dropped once this many bytes wait for it,
    // so that one stalled peer cannot exhaust the controller's memory.
    void setMaxPendingBytes(qint64 bytes);
    static constexpr qint64 defaultMaxPendingBytes = 8 * 1024 * 1024;

private Q_SLOTS:
    void connectClient();
    void disconnectClient();
    void flushAtExit();

private:
    void send(QTcpSocket *viewer, const QByteArray &message);

    QTcpServer *tcpServer;
    QList<QTcpSocket *> client;
    int port;
    QHostAddress m_address;
    qint64 m_maxPendingBytes;
};

#endif
