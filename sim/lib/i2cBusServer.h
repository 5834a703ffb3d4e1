#ifndef I2CBUSSERVER_H
#define I2CBUSSERVER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

class i2cDeviceModel;
class QLocalServer;
class QLocalSocket;

// One virtual I2C bus: listens on a Unix-domain socket path, speaks the
// protocol of i2cVirtualProtocol.h and hands each transfer to the device model
// hosted at the selected 7-bit address. A transfer to an address without a
// model is NACKed, as on a real bus.
//
// The server lives on one thread (see i2cBusThread); addDevice, the fault
// calls and the transfer record may be used from any thread. Models are not
// owned and must outlive the server.
class i2cBusServer : public QObject
{
    Q_OBJECT
public:
    enum fault {
        noFault,
        nackAddress, // the device does not answer: every transfer is NACKed
        refuseAddress, // selecting the address fails
        failTransfer, // every transfer fails with a bus error
        shortRead, // every read returns one byte fewer than asked
        shortWrite, // every write is acknowledged one byte short
        ffBytes, // every read returns 0xFF bytes
        disconnect, // the connection is dropped at the next request
    };

    // One request the bus answered, for tests that check what went over the wire.
    struct transfer {
        int address; // the selected address, -1 before one was set
        int op; // i2cVirtualProtocol::op
        QByteArray written; // bytes the master wrote (the address for opSetAddress)
        QByteArray read; // bytes a read returned
        int requested; // bytes asked for by a read, or sent by a write
    };

    explicit i2cBusServer(QObject *parent = nullptr);
    ~i2cBusServer() override;

    void addDevice(int address, i2cDeviceModel *model);

    // Applies `f` to the next `count` requests to `address` that it acts on (-1:
    // until cleared): address selections for refuseAddress, reads for ffBytes
    // and shortRead, writes for shortWrite, reads and writes for nackAddress and
    // failTransfer, any request for disconnect. A
    // new fault replaces the previous one at that address.
    void injectFault(int address, fault f, int count = -1);
    void clearFault(int address);

    // Recording is off by default, so a long simulation does not grow.
    void setRecording(bool on);
    QList<transfer> transfers() const;
    // Connections accepted since construction.
    int connectionsAccepted() const;

public Q_SLOTS:
    // Replaces a stale socket at `path`; fails if another kind of file is there.
    // Call on the server's thread.
    bool listen(const QString &path);
    void close();

private Q_SLOTS:
    void acceptConnections();

private:
    struct connection {
        QByteArray pending;
        int address = -1;
    };

    void serve(QLocalSocket *socket);
    // Answers one complete request; false when the connection must be dropped.
    bool answer(QLocalSocket *socket, connection &state, int op, const QByteArray &payload);
    // The reply to one write or read transfer of the selected device, fault `f` applied.
    QByteArray transferReply(const connection &state, int op, const QByteArray &payload, fault f);
    // The replies of a batch's transfers, up to the first that fails.
    QByteArray batchReply(const connection &state, const QByteArray &payload);
    QByteArray batchTransfers(const connection &state, const QByteArray &payload);
    fault takeFault(int address, int op, bool inBatch = false);
    // One read transfer of `n` bytes from `model` with fault `f` applied; null for a NACK.
    static QByteArray readFrom(i2cDeviceModel *model, fault f, int n);
    void record(int address, int op, const QByteArray &written, const QByteArray &read, int requested);

    QLocalServer *server;
    QHash<QLocalSocket *, connection> connections;

    mutable QMutex lock; // guards what other threads reach: devices, faults, record
    QHash<int, i2cDeviceModel *> devices;
    struct pendingFault {
        fault kind;
        int remaining;
    };
    QHash<int, pendingFault> faults;
    bool recording;
    QList<transfer> recorded;
    int connectionCount;
};

#endif
