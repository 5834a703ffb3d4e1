#include "networkDebugServer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

#include "socketFlush.h"

networkDebugServer::networkDebugServer(const QHostAddress &address, int port, QObject *parent)
    : debugClient(parent),
      tcpServer(new QTcpServer(this)),
      port(port),
      m_address(address),
      m_maxPendingBytes(defaultMaxPendingBytes)
{
    connect(tcpServer, &QTcpServer::newConnection, this, &networkDebugServer::connectClient);
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &networkDebugServer::flushAtExit);
    listen();
}

void networkDebugServer::setPort(int newPort)
{
    port = newPort;
}

void networkDebugServer::setMaxPendingBytes(qint64 bytes)
{
    QMutexLocker lock(&clientLock);
    m_maxPendingBytes = bytes;
}

void networkDebugServer::listen()
{
    if (tcpServer->isListening()) {
        std::fprintf(stderr, "Debug server already listening\n");
        return;
    }
    if (tcpServer->listen(m_address, static_cast<quint16>(port)))
        std::fprintf(stderr, "Debug server listening on port %i\n", static_cast<int>(tcpServer->serverPort()));
}

void networkDebugServer::shutdown()
{
    tcpServer->close();
}

bool networkDebugServer::isListening() const
{
    return tcpServer->isListening();
}

int networkDebugServer::serverPort() const
{
    return tcpServer->serverPort();
}

QString networkDebugServer::errorString() const
{
    return tcpServer->errorString();
}

int networkDebugServer::viewerCount() const
{
    QMutexLocker lock(&clientLock);
    return client.size();
}

void networkDebugServer::transmit(QByteArray message)
{
    // Called under the client lock from any thread; the base class holds it
    // around log() and registerComponent().
    QMutexLocker lock(&clientLock);
    for (QTcpSocket *viewer : qAsConst(client))
        send(viewer, message);
}

void networkDebugServer::send(QTcpSocket *viewer, const QByteArray &message)
{
    // Queued even on the viewer's own thread: every write then reaches the
    // socket in the order it was made under the lock, whichever thread made it.
    // A socket deleted before the call runs takes the call with it.
    const qint64 limit = m_maxPendingBytes;
    QMetaObject::invokeMethod(
        viewer,
        [viewer, message, limit]() {
            if (viewer->state() != QAbstractSocket::ConnectedState)
                return;
            if (viewer->bytesToWrite() + message.size() > limit) {
                std::fprintf(stderr, "Debug viewer %s:%i is not reading; dropping it\n",
                    viewer->peerAddress().toString().toLatin1().constData(), static_cast<int>(viewer->peerPort()));
                viewer->abort();
                return;
            }
            viewer->write(message);
        },
        Qt::QueuedConnection);
}

void networkDebugServer::connectClient()
{
    QTcpSocket *viewer = tcpServer->nextPendingConnection();
    if (!viewer)
        return;

    // Replay and joining the list happen as one unit, so a broadcast made
    // meanwhile reaches the viewer exactly once and after the replay.
    QMutexLocker lock(&clientLock);
    client.append(viewer);
    std::printf("Client connected from %s:%i\n", viewer->peerAddress().toString().toLatin1().constData(),
        static_cast<int>(viewer->peerPort()));
    std::fflush(stdout);
    for (const QByteArray &registration : qAsConst(componentRegMessage))
        viewer->write(registration);
    connect(viewer, &QTcpSocket::disconnected, this, &networkDebugServer::disconnectClient);
    // Viewers have nothing to say; whatever they send is read and dropped.
    connect(viewer, &QTcpSocket::readyRead, viewer, [viewer]() { viewer->readAll(); });
}

void networkDebugServer::disconnectClient()
{
    QMutexLocker lock(&clientLock);
    int i = 0;
    while (i < client.size()) {
        QTcpSocket *viewer = client.at(i);
        if (viewer->state() != QAbstractSocket::UnconnectedState) {
            ++i;
            continue;
        }
        std::printf("Destroying client %i\n", i);
        std::fflush(stdout);
        client.removeAt(i);
        // Removed sockets are released; pending queued writes to them are dropped with them.
        viewer->deleteLater();
    }
}

void networkDebugServer::flushAtExit()
{
    // The event loop has ended: deliver the writes still queued (the last
    // messages before a stop are the ones an installer looks for).
    QMutexLocker lock(&clientLock);
    for (QTcpSocket *viewer : qAsConst(client))
        socketFlush::atExit(viewer);
}
