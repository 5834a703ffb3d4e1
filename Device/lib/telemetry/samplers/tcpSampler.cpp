/*
 * Serves store elements to TCP clients as serialised frames. Timer ticks, store updates and new
 * connections all lead to pushData(), which writes one frame to each client and drops those whose
 * unsent data has grown past a limit. Configuration has to come before start(), which creates the
 * server and then chooses between the periodic timer and the store's update signal. The client
 * list and the per-address record of drops are shared by the connecting and sending paths.
 */
#include "tcpSampler.h"

#include <QTcpServer>
#include <QTcpSocket>

#include "configReport.h"
#include "datastore.h"
#include "debugComponent.h"
#include "repeatedFailure.h"
#include "xmlConfig.h"

namespace
{

// Why the server does not listen: no port (an empty address), or an address that does not read.
QString notListening(const QString &address)
{
    return address.isNull()
        ? QStringLiteral("No valid port configured: TCP Sample Server not listening")
        : QStringLiteral("Address \"%1\" is not valid: TCP Sample Server not listening").arg(address);
}

} // namespace

tcpSampler::tcpSampler(datastore *dataStore, QObject *parent)
    : sampler(dataStore, parent),
      mode(timer),
      tcpPort(-1),
      allkeys(false),
      tcpServer(nullptr),
      listenAddress(QHostAddress::LocalHost),
      maxPending(defaultMaxPending)
{
    debug->configure(QStringLiteral("TCP Sampler"), 302, -1);
}

// Defined here, where repeatedFailure is a complete type: the header only forward-declares it, and
// destroying the unique_ptrs in slowPeers needs its definition.
tcpSampler::~tcpSampler() = default;

void tcpSampler::configureSampler(QDomElement xml)
{
    configReport::declareKeys(
        xml, { QStringLiteral("port"), QStringLiteral("mode"), QStringLiteral("allkeys"), QStringLiteral("address") });
    bool portGiven = false;
    for (const QDomElement &child : xmlConfig::children(xml)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("port")) {
            tcpPort = xmlConfig::toPort(child);
            portGiven = true;
        } else if (key == QLatin1String("mode")) {
            // Case does not matter, and a text other than "push" selects timer mode.
            mode = child.text().toLower() == QLatin1String("push") ? push : timer;
        } else if (key == QLatin1String("allkeys")) {
            allkeys = child.text().toLower() == QLatin1String("true");
        } else if (key == QLatin1String("address")) {
            addressText = child.text();
            listenAddress = QHostAddress(addressText);
            if (listenAddress.isNull())
                xmlConfig::refuse(child, notListening(addressText));
        }
    }
    // A port that does not read is reported where it stands; none at all here.
    if (!portGiven)
        xmlConfig::refuse(xml, notListening(QString()));
}

void tcpSampler::setMaxPending(qint64 bytes)
{
    maxPending = bytes;
}

quint16 tcpSampler::listeningPort() const
{
    // The server does not exist until start() has run, so the pointer is tested first.
    return tcpServer && tcpServer->isListening() ? tcpServer->serverPort() : 0;
}

QHostAddress tcpSampler::listeningAddress() const
{
    return tcpServer && tcpServer->isListening() ? tcpServer->serverAddress() : QHostAddress();
}

// The server is created here rather than in the constructor so that it belongs to the thread
// start() runs on, the same as its parent. Failing to listen does not end the method: sampling is
// still set up, and pushData() returns early while there are no clients.
void tcpSampler::start()
{
    if (createSampleTimer())
        debug->log(QStringLiteral("New timer connection created successfully"));

    // There is no standard port: without one the sampler serves nobody.
    tcpServer = new QTcpServer(this);
    if (tcpPort < 1) {
        debug->log(notListening(QString()), -1, debugMessage::warning);
    } else if (listenAddress.isNull()) {
        debug->log(notListening(addressText), -1, debugMessage::warning);
    } else if (!tcpServer->listen(listenAddress, quint16(tcpPort))) {
        debug->log(
            QStringLiteral("TCP Sample Server cannot listen on port %1: %2").arg(tcpPort).arg(tcpServer->errorString()),
            -1, debugMessage::warning);
    } else {
        debug->log(QStringLiteral("TCP Sample Server now listening on port %1").arg(tcpServer->serverPort()));
        // Connecting after listen() loses no client: the server announces connections from this
        // thread's event loop, which does not run again until start() returns.
        if (connect(tcpServer, &QTcpServer::newConnection, this, &tcpSampler::incomingConnection))
            debug->log(QStringLiteral("New connection path created successfully"));
    }

    if (mode == push)
        connect(store, &datastore::dataUpdated, this, &tcpSampler::pushData);
    else
        startSampleTimer();
}

void tcpSampler::incomingConnection()
{
    // Several clients may be waiting by the time this runs, so the queue is emptied. With three
    // waiting, the first is sent three snapshots, the second two and the third one, because
    // takeSample() writes to the whole list.
    while (QTcpSocket *client = tcpServer->nextPendingConnection()) {
        tcpClient.append(client);
        // A closed connection leaves the list and releases its socket.
        connect(client, &QTcpSocket::disconnected, this, [this, client]() { dropClient(client); });
        // The same slow client back once more is no news.
        debug->log(QStringLiteral("Client Connected"), slowPeers.count(client->peerAddress().toString()) ? 2 : -1);
        takeSample();
    }
}

void tcpSampler::takeSample()
{
    const QStringList keys = allkeys ? store->getKeys() : subscribeList;
    for (const QString &key : keys) {
        bool found = false;
        const datastoreElementType element = store->queryElement(key, &found);
        // A subscribed key the store does not hold is skipped, so a snapshot can be shorter than
        // the key list.
        if (found)
            pushData(element);
    }
}

void tcpSampler::pushData(datastoreElementType data)
{
    if (tcpClient.isEmpty())
        return;
    // Serialised once, so all clients get identical bytes, and only after the check that somebody
    // is connected.
    const QByteArray frame = data.serialise();
    // Iterate over a copy: dropping a client changes the list.
    const QList<QTcpSocket *> clients = tcpClient;
    for (QTcpSocket *client : clients) {
        // write() queues data without waiting for the peer, so a slow client shows up as a growing
        // bytesToWrite(). The new frame counts towards the limit, and reaching it exactly is
        // allowed: with the default of 4194304 bytes, a client with 4194000 unsent takes a frame
        // of 304 bytes but is dropped for one of 305.
        if (client->bytesToWrite() + frame.size() > maxPending) {
            const QString address = client->peerAddress().toString();
            // The lookup inserts an empty entry for a new address, filled just below; clients at
            // the same address share one entry.
            std::unique_ptr<repeatedFailure> &drops = slowPeers[address];
            if (!drops) {
                drops = std::make_unique<repeatedFailure>(debug.get());
                drops->setSettle(dropsEndAfterMs);
            }
            drops->failed(
                QStringLiteral("Clients at %1 dropped: more than %2 bytes unsent").arg(address).arg(maxPending),
                QStringLiteral("Client %1:%2 dropped: more than %3 bytes unsent")
                    .arg(address)
                    .arg(client->peerPort())
                    .arg(maxPending),
                -1);
            // Must follow the report, since aborting the socket clears the peer address and port
            // that its text uses.
            dropClient(client);
            continue;
        }
        client->write(frame);
    }
    dropsOver();
}

void tcpSampler::dropsOver()
{
    auto it = slowPeers.begin();
    while (it != slowPeers.end()) {
        // Called even for an address that failed a moment ago; failing() then tells whether its
        // record is kept. Erasing yields the next entry, so the walk goes on from a valid
        // iterator.
        it->second->succeeded();
        if (it->second->failing())
            ++it;
        else
            it = slowPeers.erase(it);
    }
}

void tcpSampler::dropClient(QTcpSocket *client)
{
    // Reached both from a drop and from the socket's disconnected signal; a client already off the
    // list is left alone.
    if (!tcpClient.removeOne(client))
        return;
    // Must come before abort(), which emits disconnected for a connected socket and would
    // otherwise call back into this method.
    client->disconnect(this);
    client->abort();
    // Deletion waits for the event loop, because this may run inside the socket's own signal and
    // pushData() may still hold the pointer in its copy of the list.
    client->deleteLater();
}
