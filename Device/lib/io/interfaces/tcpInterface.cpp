#include "tcpInterface.h"

#include <QTcpSocket>
#include <QTimer>

#include "configReport.h"
#include "debugComponent.h"
#include "xmlConfig.h"

namespace
{

// What keeps a connection from opening; the same words at configuration and at opening.
const char *const serverMode = "Server mode is not supported, cannot open a port.";
const char *const noMode = "No interface mode specified, cannot open a port.";
const char *const noPort = "No valid port specified, cannot open a connection.";

} // namespace

tcpInterface::tcpInterface(QObject *parent)
    : interface(parent),
      tcpMode(unknown),
      port(-1),
      connectTimeout(defaultConnectMs),
      reconnectTimeout(defaultRetryMs),
      reconnectTimer(nullptr),
      skt(nullptr)
{
    devType = QStringLiteral("TCP");
    devName = QStringLiteral("TCPInterface");
    debug->configure(QStringLiteral("TCP/IP Interface"), 220, -1);
    // Socket errors are queued to the interface when it serves another thread.
    qRegisterMetaType<QAbstractSocket::SocketError>();
}

tcpInterface::~tcpInterface()
{
    // The socket's last signals must not reach a half-destroyed interface.
    if (skt)
        skt->disconnect(this);
    delete skt;
}

void tcpInterface::configureInterface(QDomElement xml)
{
    configReport::declareKeys(xml,
        { QStringLiteral("mode"), QStringLiteral("ip"), QStringLiteral("port"), QStringLiteral("connecttimeout"),
            QStringLiteral("reconnecttimeout") });
    QDomElement modeElement;
    bool portGiven = false;
    for (const QDomElement &child : xmlConfig::children(xml)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("mode")) {
            modeElement = child;
            const QString mode = child.text().toLower();
            if (mode == QLatin1String("client"))
                tcpMode = client;
            else if (mode == QLatin1String("server"))
                tcpMode = server;
        } else if (key == QLatin1String("ip")) {
            IP = child.text();
        } else if (key == QLatin1String("port")) {
            port = xmlConfig::toPort(child);
            portGiven = true;
        } else if (key == QLatin1String("connecttimeout")) {
            // Below 1 the wait would never end (-1) or never start.
            connectTimeout = delaySetting(child, defaultConnectMs);
        } else if (key == QLatin1String("reconnecttimeout")) {
            reconnectTimeout = delaySetting(child, defaultRetryMs);
        }
    }
    // A port that does not read is reported where it stands.
    if (tcpMode == server)
        xmlConfig::refuse(modeElement, QLatin1String(serverMode));
    else if (tcpMode == unknown)
        xmlConfig::refuse(modeElement.isNull() ? xml : modeElement, QLatin1String(noMode));
    else if (!portGiven)
        xmlConfig::refuse(xml, QLatin1String(noPort));
}

bool tcpInterface::open(QIODevice::OpenMode mode)
{
    // A connection is always opened for reading and writing.
    Q_UNUSED(mode)
    debug->log(QStringLiteral("Attempting to open TCP connection."));
    switch (tcpMode) {
    case client:
        return openClient();
    case server:
        // Listening for a peer is not offered; a server-mode interface stays closed.
        debug->log(QLatin1String(serverMode), -1, debugMessage::warning);
        return false;
    case unknown:
        break;
    }
    debug->log(QLatin1String(noMode), -1, debugMessage::warning);
    return false;
}

bool tcpInterface::openClient()
{
    if (port < 1) {
        debug->log(QLatin1String(noPort), -1, debugMessage::warning);
        return false;
    }
    if (!skt)
        skt = new QTcpSocket();
    if (skt->state() != QAbstractSocket::UnconnectedState)
        return true;

    debug->log(QStringLiteral("Attempting to connect to %1:%2").arg(IP).arg(port));
    skt->connectToHost(IP, static_cast<quint16>(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (skt->waitForConnected(connectTimeout)) {
        debug->log(QStringLiteral("Connection established"));
        m_failCounter = 0;
        stream = skt;
        // A reused socket keeps its connections from the first success.
        connect(skt, &QAbstractSocket::disconnected, this, &tcpInterface::socketDisconnected, Qt::UniqueConnection);
        connect(skt, &QAbstractSocket::errorOccurred, this, &tcpInterface::socketError, Qt::UniqueConnection);
        connect(skt, &QIODevice::readyRead, this, &interface::readyRead, Qt::UniqueConnection);
        Q_EMIT interfaceConnected();
        return true;
    }

    debug->log(QStringLiteral("Failed to connect"), -1, debugMessage::warning);
    skt->disconnect(this);
    delete skt;
    skt = nullptr;
    stream = nullptr;
    startReconnectTimer();
    return false;
}

void tcpInterface::startReconnectTimer()
{
    // One timer, restarted: however often this is called, exactly one attempt
    // is pending, reconnectTimeout after the last call.
    if (!reconnectTimer) {
        reconnectTimer = new QTimer(this);
        reconnectTimer->setSingleShot(true);
        connect(reconnectTimer, &QTimer::timeout, this, qOverload<>(&interface::open));
    }
    reconnectTimer->setInterval(reconnectTimeout);
    reconnectTimer->start();
}

// The socket object is kept: once it is unconnected, the next openClient() connects it again
// instead of making a new one.
void tcpInterface::socketDisconnected()
{
    debug->log(QStringLiteral("Socket Disconnected"));
    startReconnectTimer();
}

// When the peer closes the connection, Qt reports an error as well as the disconnect. Both slots
// restart the same timer, so one attempt follows, not two.
void tcpInterface::socketError(QAbstractSocket::SocketError sktErr)
{
    debug->log(sktErr);
    startReconnectTimer();
}
