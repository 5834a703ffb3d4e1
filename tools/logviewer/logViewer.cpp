/*
 * Turns a TCP stream of debug messages into lines on stdout. Each arrival of data goes through the
 * reader and is handled message by message: registrations fill a table of components keyed by
 * UUID, and debug texts look up their component's path in it. When the connection drops, the table
 * is printed as a tree and the exit status is signalled.
 */
#include "logViewer.h"

#include <QTcpSocket>

#include <cstdio>

#include "debugMessage.h"

namespace
{

// A stream from an unknown peer may announce parent loops; paths stop here.
const int maxTreeDepth = 32;

void printLine(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    // Flushed per line, so output appears at once even when stdout is a pipe or a file.
    std::fflush(stdout);
}

} // namespace

logViewer::logViewer(QObject *parent) : QObject(parent), m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::connected, this, [this]() {
        printLine(QStringLiteral("Connected to %1:%2").arg(m_socket->peerName()).arg(m_socket->peerPort()));
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &logViewer::readStream);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The peer closing the stream is the normal end: the disconnected handler below prints the
        // tree and finishes with 0.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        std::fprintf(stderr, "Connection error: %s\n", m_socket->errorString().toLocal8Bit().constData());
        Q_EMIT finished(1);
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this]() {
        // Takes in bytes still buffered, so late registrations reach the tree.
        readStream();
        printLine(QStringLiteral("Disconnected. Component tree:"));
        printTree(QByteArray(), 0);
        Q_EMIT finished(0);
    });
}

void logViewer::connectTo(const QString &host, quint16 port)
{
    m_socket->connectToHost(host, port);
}

void logViewer::readStream()
{
    m_reader.append(m_socket->readAll());
    debugMessage message;
    while (m_reader.next(&message))
        handle(message);
}

void logViewer::handle(const debugMessage &message)
{
    const QByteArray id = message.UUID.byteArray();
    if (message.messageType == debugMessage::registration) {
        // A repeated registration updates the node but keeps its first place in the order.
        if (!m_nodes.contains(id))
            m_order.append(id);
        node &n = m_nodes[id];
        n.name = message.componentName;
        n.type = message.componentType;
        n.parent = message.parentUUID.byteArray();
        printLine(QStringLiteral("Component %1 (type %2)").arg(path(id)).arg(n.type));
    } else if (message.messageType == debugMessage::debugText) {
        // One arg() call with three strings substitutes in a single pass, so a "%1" inside the
        // debug text stays as it is.
        printLine(QStringLiteral("%1 %2: %3")
                .arg(message.timestampDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), path(id),
                    message.debugData));
    }
}

QString logViewer::path(const QByteArray &uuid) const
{
    // Parents the viewer has not seen (another program's, given with -p) end the path.
    QStringList names;
    QByteArray current = uuid;
    for (int depth = 0; depth < maxTreeDepth && m_nodes.contains(current); ++depth) {
        const node &n = m_nodes.value(current);
        // Walks from child to parent, hence prepending: "Pump" under "Root" gives "Root / Pump".
        names.prepend(n.name);
        current = n.parent;
    }
    if (names.isEmpty())
        return QStringLiteral("unknown component ") + QString::fromLatin1(uuid.toHex());
    return names.join(QStringLiteral(" / "));
}

void logViewer::printTree(const QByteArray &parent, int depth) const
{
    if (depth >= maxTreeDepth)
        return;
    for (const QByteArray &id : m_order) {
        // At depth 0 the parent argument is not used.
        const node &n = m_nodes.value(id);
        // At the top: components whose parent the viewer has not seen.
        if (depth == 0 ? !m_nodes.contains(n.parent) : n.parent == parent) {
            printLine(QString(depth * 2, QLatin1Char(' ')) + n.name);
            printTree(id, depth + 1);
        }
    }
}
