#ifndef TCPSAMPLER_H
#define TCPSAMPLER_H

#include <QHostAddress>
#include <QList>

#include <map>
#include <memory>

#include "datastoreElementType.h"
#include "sampler.h"

class repeatedFailure;
class QTcpServer;
class QTcpSocket;

// Streams store elements, one serialised frame each, to every connected TCP
// client: a snapshot per period (timer mode) or every stored element (push
// mode), and a snapshot to all clients whenever one connects.
class tcpSampler : public sampler
{
    Q_OBJECT
public:
    enum sampleMode { timer = 0, push = 1 };

    // A client whose unsent bytes exceed this is dropped rather than buffered without end.
    static const qint64 defaultMaxPending = 4 * 1024 * 1024;

    // Drops from one address end when none came for this long.
    static constexpr qint64 dropsEndAfterMs = 3600 * 1000;

    explicit tcpSampler(datastore *store, QObject *parent = nullptr);
    ~tcpSampler() override;

    void configureSampler(QDomElement xml) override;

    void setMaxPending(qint64 bytes);

    sampleMode sampling() const { return mode; }
    bool allKeys() const { return allkeys; }
    // The port actually bound (useful with port 0); 0 while not listening.
    quint16 listeningPort() const;
    // The address actually bound; null while not listening.
    QHostAddress listeningAddress() const;
    int clientCount() const { return tcpClient.size(); }

public Q_SLOTS:
    void start() override;
    void incomingConnection();
    void pushData(datastoreElementType data);

protected Q_SLOTS:
    void takeSample() override;

private:
    void dropClient(QTcpSocket *client);
    // Ends the drops of addresses that have had none for dropsEndAfterMs.
    void dropsOver();

    sampleMode mode;
    int tcpPort;
    bool allkeys;
    QTcpServer *tcpServer;
    QList<QTcpSocket *> tcpClient;
    // Loopback unless configured: the stream carries the whole store, unauthenticated.
    QHostAddress listenAddress;
    QString addressText;
    qint64 maxPending;
    // A slow client that reconnects after each drop is dropped again and again:
    // by address, told at the first drop, counted hourly, told when they end.
    std::map<QString, std::unique_ptr<repeatedFailure>> slowPeers;
};

#endif
