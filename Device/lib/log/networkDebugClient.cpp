#include "networkDebugClient.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTcpSocket>

#include <cstdio>

#include "socketFlush.h"

networkDebugClient::networkDebugClient(const QString &host, int port, QObject *parent)
    : debugClient(parent), connection(nullptr), port(port), m_host(host)
{
    attach();
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &networkDebugClient::flushAtExit);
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
        m_pending.clear();
        std::fprintf(stderr, "Debug client connection to %s:%i failed: %s\n", m_host.toLatin1().constData(), port,
            connection->errorString().toLatin1().constData());
    });
    connect(connection, &QTcpSocket::connected, connection, [this]() {
        connection->write(m_pending);
        m_pending.clear();
    });
    // The server has nothing to say; whatever it sends is read and dropped.
    connect(connection, &QTcpSocket::readyRead, connection, [this]() { connection->readAll(); });
    connection->connectToHost(m_host, static_cast<quint16>(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

bool networkDebugClient::isConnected() const
{
    return connection && connection->state() == QAbstractSocket::ConnectedState;
}

void networkDebugClient::transmit(QByteArray message)
{
    // Writes are made on the socket's own thread, in the order they were
    // queued under the client lock.
    QMetaObject::invokeMethod(connection, [this, message]() { send(message); }, Qt::QueuedConnection);
}

void networkDebugClient::send(const QByteArray &message)
{
    switch (connection->state()) {
    case QAbstractSocket::ConnectedState:
        if (connection->bytesToWrite() + message.size() <= maxPendingBytes)
            connection->write(message);
        break;
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
        if (m_pending.size() + message.size() <= maxPendingBytes)
            m_pending += message;
        break;
    default:
        break; // the single attempt failed: lost
    }
}

void networkDebugClient::flushAtExit()
{
    // The event loop has ended: deliver the writes still queued.
    QMutexLocker lock(&clientLock);
    socketFlush::atExit(connection);
}
