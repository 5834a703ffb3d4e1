/*
 * Accepts connections, cuts their byte streams into requests and turns each into a model call and
 * a framed reply. serve() collects bytes until a request is complete, answer() takes any fault due
 * and dispatches on the operation, and transferReply() does the reads and writes, both for single
 * requests and for the parts of a batch. Each connection keeps its own selected address, which
 * later transfers use. The connection table is used without the lock, so it belongs to the
 * server's thread, while devices, faults and the record are reached under the lock.
 */
#include "i2cBusServer.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutexLocker>

#include <sys/stat.h>

#include "i2cDeviceModel.h"
#include "i2cVirtualProtocol.h"

namespace
{

// The low byte comes first: 0x34 0x12 gives 0x1234. The casts keep bytes above 0x7F from turning
// negative, and the caller makes sure that `at` + 1 is within the array.
int littleEndian16(const QByteArray &bytes, int at)
{
    return static_cast<unsigned char>(bytes.at(at)) | (static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

// Builds a status byte, a 16-bit count with its low byte first, and the data. The count is that of
// the data unless given; a write gives the number of accepted bytes and sends no data. A count of
// 300 goes out as 0x2C 0x01.
QByteArray reply(i2cVirtualProtocol::status status, const QByteArray &data = QByteArray(), int count = -1)
{
    if (count < 0)
        count = data.size();
    QByteArray r;
    r.append(static_cast<char>(status));
    r.append(static_cast<char>(count & 0xFF));
    r.append(static_cast<char>((count >> 8) & 0xFF));
    return r + data;
}

} // namespace

i2cBusServer::i2cBusServer(QObject *parent) : QObject(parent), server(nullptr), recording(false), connectionCount(0) { }

i2cBusServer::~i2cBusServer()
{
    close();
}

void i2cBusServer::addDevice(int address, i2cDeviceModel *model)
{
    QMutexLocker locker(&lock);
    devices.insert(address, model);
}

void i2cBusServer::injectFault(int address, fault f, int count)
{
    QMutexLocker locker(&lock);
    faults.insert(address, pendingFault { f, count });
}

void i2cBusServer::clearFault(int address)
{
    QMutexLocker locker(&lock);
    faults.remove(address);
}

void i2cBusServer::setRecording(bool on)
{
    QMutexLocker locker(&lock);
    recording = on;
}

QList<i2cBusServer::transfer> i2cBusServer::transfers() const
{
    QMutexLocker locker(&lock);
    return recorded;
}

int i2cBusServer::connectionsAccepted() const
{
    QMutexLocker locker(&lock);
    return connectionCount;
}

bool i2cBusServer::listen(const QString &socketPath)
{
    close();
    // Only a stale socket is removed; any other file at the path makes listen fail.
    struct stat info {};
    // lstat() judges the path itself, so a symbolic link counts as another kind of file even if it
    // leads to a socket.
    if (::lstat(QFile::encodeName(socketPath).constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return false;
        QLocalServer::removeServer(socketPath);
    }
    server = new QLocalServer(this);
    connect(server, &QLocalServer::newConnection, this, &i2cBusServer::acceptConnections);
    if (!server->listen(socketPath)) {
        delete server;
        server = nullptr;
        return false;
    }
    return true;
}

void i2cBusServer::close()
{
    for (QLocalSocket *socket : connections.keys()) {
        // Disconnected first, so that abort() does not run the handler that would change the table
        // and schedule the deletion as well.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    connections.clear();
    if (server) {
        server->close();
        delete server;
        server = nullptr;
    }
}

void i2cBusServer::acceptConnections()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        {
            // The counter can be read from other threads through connectionsAccepted().
            QMutexLocker locker(&lock);
            ++connectionCount;
        }
        connections.insert(socket, connection());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { serve(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket]() {
            connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void i2cBusServer::serve(QLocalSocket *socket)
{
    auto it = connections.find(socket);
    if (it == connections.end())
        return;
    connection &state = it.value();
    // A request may arrive in pieces, or several at once, so bytes are kept per connection and the
    // loop takes out each complete request.
    state.pending += socket->readAll();
    while (state.pending.size() >= i2cVirtualProtocol::headerSize) {
        // Byte 0 is the operation, bytes 1 and 2 are the payload length.
        const int length = littleEndian16(state.pending, 1);
        if (state.pending.size() < i2cVirtualProtocol::headerSize + length)
            return;
        const int op = static_cast<unsigned char>(state.pending.at(0));
        const QByteArray payload = state.pending.mid(i2cVirtualProtocol::headerSize, length);
        state.pending.remove(0, i2cVirtualProtocol::headerSize + length);
        if (!answer(socket, state, op, payload)) {
            // This destroys the entry `state` refers to, so the loop must end here without
            // touching it again.
            connections.remove(socket);
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            return;
        }
    }
}

bool i2cBusServer::answer(QLocalSocket *socket, connection &state, int op, const QByteArray &payload)
{
    using namespace i2cVirtualProtocol;

    // A selection is matched against faults of the address being selected, not of the one still in
    // force.
    const int target
        = (op == opSetAddress && payload.size() == 1) ? static_cast<unsigned char>(payload.at(0)) : state.address;
    const fault f = takeFault(target, op);
    if (f == disconnect)
        return false;

    QByteArray out;
    switch (op) {
    case opSetAddress:
        if (payload.size() != 1 || target > maxAddress) {
            out = reply(statusError);
        } else if (f == refuseAddress) {
            // The address selected before stays in force.
            out = reply(statusNack);
        } else {
            state.address = target;
            out = reply(statusOk);
        }
        record(target, op, payload, QByteArray(), payload.size());
        break;
    case opWrite:
    case opRead:
    case opWriteRead:
        out = transferReply(state, op, payload, f);
        break;
    case opBatch:
        // The outer status is ok even when a transfer inside fails; the client finds the failure
        // in the replies carried as data.
        out = reply(statusOk, batchReply(state, payload));
        break;
    default:
        out = reply(statusError);
        break;
    }
    socket->write(out);
    return true;
}

QByteArray i2cBusServer::transferReply(const connection &state, int op, const QByteArray &payload, fault f)
{
    using namespace i2cVirtualProtocol;

    i2cDeviceModel *model = nullptr;
    {
        // The lock covers only the lookup, so a slow model call does not hold up other threads.
        QMutexLocker locker(&lock);
        model = devices.value(state.address, nullptr);
    }
    if (op == opWrite) {
        // Stays -1, meaning NACK, when there is no model or the fault keeps the write from
        // reaching it.
        int accepted = -1;
        if (model && f != nackAddress && f != failTransfer)
            accepted = model->write(payload);
        // The model has already taken the whole payload; only the reported count shrinks. Of 4
        // bytes accepted, 3 are reported, and an empty write stays at 0.
        if (accepted >= 0 && f == shortWrite)
            accepted = qMax(0, qMin(accepted, payload.size() - 1));
        record(state.address, op, payload, QByteArray(), payload.size());
        if (f == failTransfer)
            return reply(statusError);
        return accepted < 0 ? reply(statusNack) : reply(statusOk, QByteArray(), accepted);
    }
    // The payload starts with the two-byte read count. A plain read has nothing after it; a
    // combined transfer goes on with the bytes to write.
    if (payload.size() < 2 || (op == opRead && payload.size() != 2))
        return reply(statusError);
    const int n = littleEndian16(payload, 0);
    const QByteArray written = payload.mid(2);
    // The write half of a combined transfer must be acknowledged in full
    // before the device is read.
    const bool writeAcked
        = op == opRead || (model && f != nackAddress && f != failTransfer && model->write(written) == written.size());
    const QByteArray data = writeAcked ? readFrom(model, f, n) : QByteArray();
    record(state.address, op, written, data, n);
    if (f == failTransfer)
        return reply(statusError);
    // A null array means NACK, whereas an empty one that is not null is a successful read of no
    // bytes.
    return data.isNull() ? reply(statusNack) : reply(statusOk, data);
}

QByteArray i2cBusServer::batchReply(const connection &state, const QByteArray &payload)
{
    using namespace i2cVirtualProtocol;

    i2cDeviceModel *model = nullptr;
    {
        QMutexLocker locker(&lock);
        model = devices.value(state.address, nullptr);
    }
    if (model)
        model->batchBegins();
    // A separate method, so that batchEnds() follows whichever way the transfers return.
    const QByteArray out = batchTransfers(state, payload);
    if (model)
        model->batchEnds();
    return out;
}

QByteArray i2cBusServer::batchTransfers(const connection &state, const QByteArray &payload)
{
    using namespace i2cVirtualProtocol;

    // Faults act on the batch's transfers one by one, as on single requests.
    QByteArray out;
    int at = 0;
    while (at < payload.size()) {
        if (payload.size() - at < headerSize)
            return out + reply(statusError);
        const int op = static_cast<unsigned char>(payload.at(at));
        const int length = littleEndian16(payload, at + 1);
        // A batch may hold only writes and combined transfers. Anything else, or a length running
        // past the payload, adds an error reply after those already gathered.
        if ((op != opWrite && op != opWriteRead) || payload.size() - at - headerSize < length)
            return out + reply(statusError);
        const QByteArray one
            = transferReply(state, op, payload.mid(at + headerSize, length), takeFault(state.address, op, true));
        out += one;
        // A failure, or a transfer short of what was sent or asked, ends the batch.
        const int count = littleEndian16(one, 1);
        // A write wants all its bytes accepted, a combined transfer the count at the start of its
        // payload. With shortWrite, a 3-byte write reports 2 and so ends the batch although its
        // status is ok.
        const int wanted = op == opWrite ? length : littleEndian16(payload, at + headerSize);
        if (one.at(0) != statusOk || count < wanted)
            return out;
        at += headerSize + length;
    }
    return out;
}

QByteArray i2cBusServer::readFrom(i2cDeviceModel *model, fault f, int n)
{
    QByteArray data;
    if (model && f != nackAddress && f != failTransfer)
        data = model->read(n);
    if (!data.isNull() && f == ffBytes)
        data.fill('\xFF');
    if (!data.isNull() && f == shortRead)
        data.truncate(qMax(0, n - 1));
    // Cuts off anything a model returns beyond the request. A read of 4 bytes gives at most 4, or
    // 3 under shortRead.
    data.truncate(n);
    return data;
}

i2cBusServer::fault i2cBusServer::takeFault(int address, int op, bool inBatch)
{
    using namespace i2cVirtualProtocol;

    // Held through the countdown, so another thread cannot replace or clear the fault between
    // finding it and using it up.
    QMutexLocker locker(&lock);
    auto it = faults.find(address);
    if (it == faults.end())
        return noFault;
    // Copied now, because erasing the entry below makes `it` invalid.
    const fault f = it->kind;
    // A fault is used up only by the requests it acts on.
    // A batch is one request to a disconnect, and its transfers are those the others act on.
    const bool applies = (f == disconnect && !inBatch) || (f == refuseAddress && op == opSetAddress)
        || ((f == ffBytes || f == shortRead) && (op == opRead || op == opWriteRead))
        || (f == shortWrite && op == opWrite)
        || ((f == nackAddress || f == failTransfer) && op != opSetAddress && op != opBatch);
    // The fault stays pending with its count unchanged.
    if (!applies)
        return noFault;
    // A count of 2 acts on two requests: it drops to 1, then to 0, where the entry goes but the
    // fault is still returned. A count of -1 is not counted down and lasts until cleared or
    // replaced.
    if (it->remaining > 0 && --it->remaining == 0)
        faults.erase(it);
    return f;
}

void i2cBusServer::record(int address, int op, const QByteArray &written, const QByteArray &read, int requested)
{
    QMutexLocker locker(&lock);
    // Checked under the lock, as setRecording() may be called from another thread.
    if (recording)
        recorded.append(transfer { address, op, written, read, requested });
}
