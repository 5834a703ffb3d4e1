#ifndef TCPINTERFACE_H
#define TCPINTERFACE_H

#include <QAbstractSocket>
#include <QDomElement>
#include <QString>

#include "interface.h"

class QTcpSocket;
class QTimer;

// A TCP connection as a byte stream. As a client it connects with a bounded
// wait and, after a failed attempt, a drop or an error, tries again after a
// fixed delay for as long as the program runs.
class tcpInterface : public interface
{
    Q_OBJECT
public:
    enum ifMode { unknown = 0, client = 1, server = 2 };

    static const int defaultConnectMs = 5000;
    static const int defaultRetryMs = 5000;

    explicit tcpInterface(QObject *parent = nullptr);
    ~tcpInterface() override;

    void configureInterface(QDomElement xml) override;
    bool open(QIODevice::OpenMode mode) override;
    bool followsInstrumentThread() const override { return true; }

private:
    bool openClient();
    void socketDisconnected();
    void socketError(QAbstractSocket::SocketError sktErr);
    void startReconnectTimer();

    ifMode tcpMode;
    int port; // -1 until configured: there is no sensible default port
    QString IP;
    int connectTimeout;
    int reconnectTimeout;
    // This interface's own retry timer; the base's reconnect timer and its
    // `reconnent` key are not used here.
    QTimer *reconnectTimer;
    QTcpSocket *skt;
};

#endif
