#include "networkDebugClient.h"

#include <QMetaObject>
#include <QTcpSocket>

#include <cstdio>

networkDebugClient::networkDebugClient(const QString &host, int port, QObject *parent)
    : debugClient(parent), connection(nullptr), port(port), m_host(host)
{
    attach();
}

networkDebugClient::~networkDebugClient()
{
    delete connection;
}

void networkDebugClient::attach()
{
    connection = new QTcpSocket();
    // The client has no log component of its own (it is a log sink), so the one
    // failure an installer needs to see goes to standard error.
    connect(connection, &QAbstractSocket::errorOccurred, connection, [this](QAbstractSocket::SocketError) {
        std::fprintf(stderr, "Debug client connection to %s:%i failed: %s\n", m_host.toLatin1().constData(), port,
                     connection->errorString().toLatin1().constData());
    });
    // The server has nothing to say; whatever it sends is read and dropped.
    connect(connection, &QTcpSocket::readyRead, connection, [this]() { connection->readAll(); });
    connection->connectToHost(m_host, static_cast<quint16>(port), QIODevice::ReadWrite,
                              QAbstractSocket::AnyIPProtocol);
}

void networkDebugClient::detach()
{
}

bool networkDebugClient::isConnected() const
{
    return connection && connection->state() == QAbstractSocket::ConnectedState;
}

void networkDebugClient::transmit(QByteArray message)
{
    // Writes are made on the socket's own thread, in the order they were
    // queued under the client lock. While connecting, the socket buffers them.
    QTcpSocket *socket = connection;
    QMetaObject::invokeMethod(
        socket,
        [socket, message]() {
            if (socket->state() != QAbstractSocket::UnconnectedState)
                socket->write(message);
        },
        Qt::QueuedConnection);
}
