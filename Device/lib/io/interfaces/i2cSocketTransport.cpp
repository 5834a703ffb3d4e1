/*
 * Speaks the virtual bus protocol over a Unix stream socket, one request and one reply at a time.
 * Each message begins with an op or status byte and a 16-bit length, low byte first. exchange()
 * serves the single operations, while transferBatch() packs several into one request and walks
 * through the replies inside the answer. A reply that is malformed or does not arrive shuts the
 * connection down, since later bytes could no longer be matched to their request; a plain refusal
 * leaves it usable. A descriptor that was shut down still has to be closed through close().
 */
#include "i2cSocketTransport.h"

#include <QFile>
#include <QVarLengthArray>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "i2cRegisterTransfer.h"
#include "i2cVirtualProtocol.h"

namespace
{

// Register transfers are a few bytes: their buffers stay on the stack.
typedef QVarLengthArray<unsigned char, 64> buffer;

// Sends the whole range even when the socket takes it in parts, and goes on after an interrupting
// signal. MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE, which by
// default ends the process.
bool sendAll(int fd, const unsigned char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Receives at least `need` bytes into `data` (room for `room`); the count
// received, or -1 when the peer closed, the timeout struck or the call failed.
ssize_t receiveAtLeast(int fd, unsigned char *data, size_t need, size_t room)
{
    size_t got = 0;
    while (got < need) {
        // Asks for all the room left, not just what is needed, so a header and its data can come
        // in one call.
        const ssize_t n = ::recv(fd, data + got, room - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Low byte first: 300 is stored as 0x2C, 0x01. A count above 65535 would lose its upper bits.
void putLe16(unsigned char *at, size_t count)
{
    at[0] = static_cast<unsigned char>(count & 0xFF);
    at[1] = static_cast<unsigned char>((count >> 8) & 0xFF);
}

// These two ops carry the 16-bit count of bytes to read ahead of any bytes to write.
bool isReading(unsigned char op)
{
    return op == i2cVirtualProtocol::opRead || op == i2cVirtualProtocol::opWriteRead;
}

} // namespace

int i2cSocketTransport::open(const QString &device)
{
    const QByteArray path = QFile::encodeName(device);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // A path that fills sun_path exactly is refused as well, so that a NUL from the zeroed
    // structure remains after the copied name.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof(addr.sun_path))
        return -1;
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval timeout {};
    timeout.tv_sec = ioTimeoutMs / 1000;
    timeout.tv_usec = (ioTimeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int i2cSocketTransport::setSlaveAddress(int fd, int address)
{
    // Tested before the narrowing to one byte, which would turn 256 into address 0.
    if (address < 0 || address > i2cVirtualProtocol::maxAddress)
        return -1;
    const unsigned char payload = static_cast<unsigned char>(address);
    return exchange(fd, i2cVirtualProtocol::opSetAddress, &payload, 1, nullptr, 0) < 0 ? -1 : 0;
}

ssize_t i2cSocketTransport::write(int fd, const void *data, size_t size)
{
    return exchange(fd, i2cVirtualProtocol::opWrite, data, size, nullptr, 0);
}

ssize_t i2cSocketTransport::read(int fd, void *data, size_t size)
{
    return exchange(fd, i2cVirtualProtocol::opRead, nullptr, 0, data, size);
}

ssize_t i2cSocketTransport::writeRead(int fd, const void *out, size_t outSize, void *in, size_t inSize)
{
    return exchange(fd, i2cVirtualProtocol::opWriteRead, out, outSize, in, inSize);
}

int i2cSocketTransport::transferBatch(int fd, i2cRegisterTransfer *transfers, int count)
{
    using namespace i2cVirtualProtocol;

    if (count <= 0)
        return 0;
    buffer request(headerSize);
    request[0] = opBatch;
    size_t replyRoom = headerSize;
    for (int i = 0; i < count; ++i) {
        const i2cRegisterTransfer &t = transfers[i];
        const size_t at = static_cast<size_t>(request.size());
        // A read of 6 bytes has a body of 3, the count 6, 0 and the register, and adds headerSize
        // + 6 to the reply room. A write of 2 bytes also has a body of 3, register and data, but
        // adds only headerSize.
        const size_t length = t.read ? 3 : t.size + 1;
        // The 1 leaves space for the register byte. One oversized transfer sends the whole batch
        // to the base class, before anything has gone out.
        if (t.size > static_cast<size_t>(maxTransfer) - 1)
            return i2cTransport::transferBatch(fd, transfers, count);
        request.resize(static_cast<int>(at + headerSize + length));
        // Taken after the resize, which may move the buffer.
        unsigned char *item = request.data() + at;
        item[0] = t.read ? opWriteRead : opWrite;
        putLe16(item + 1, length);
        if (t.read) {
            putLe16(item + headerSize, t.size);
            item[headerSize + 2] = t.reg;
        } else {
            item[headerSize] = t.reg;
            if (t.size > 0)
                std::memcpy(item + headerSize + 1, t.data, t.size);
        }
        replyRoom += headerSize + (t.read ? t.size : 0);
    }
    const size_t payloadSize = static_cast<size_t>(request.size()) - headerSize;
    if (payloadSize > static_cast<size_t>(maxTransfer) || replyRoom - headerSize > static_cast<size_t>(maxTransfer))
        return i2cTransport::transferBatch(fd, transfers, count);
    putLe16(request.data() + 1, payloadSize);

    buffer reply(static_cast<int>(replyRoom));
    ssize_t got = -1;
    if (sendAll(fd, request.constData(), static_cast<size_t>(request.size())))
        got = receiveAtLeast(fd, reply.data(), headerSize, replyRoom);
    const size_t length = got < 0 ? 0 : reply[1] | (static_cast<size_t>(reply[2]) << 8);
    // An accepted batch cannot be longer than the room worked out from its requests, and a refused
    // one has no body. Receiving by a length beyond that would overrun the reply buffer.
    bool inStep = got >= 0 && (reply[0] == statusOk ? length <= replyRoom - headerSize : length == 0);
    if (inStep && static_cast<size_t>(got) < headerSize + length)
        inStep = receiveAtLeast(fd, reply.data() + got, headerSize + length - static_cast<size_t>(got),
                     replyRoom - static_cast<size_t>(got))
            >= 0;

    // Each reply as its own request's would be; the batch ends at the first failure.
    size_t at = headerSize;
    const size_t end = headerSize + length;
    int ran = 0;
    while (inStep && reply[0] == statusOk && ran < count && end - at >= headerSize) {
        i2cRegisterTransfer &t = transfers[ran];
        const unsigned char status = reply[static_cast<int>(at)];
        const size_t n = reply[static_cast<int>(at + 1)] | (static_cast<size_t>(reply[static_cast<int>(at + 2)]) << 8);
        // For a write, n is only the number of bytes taken; no data follows it.
        const size_t data = status == statusOk && t.read ? n : 0;
        // Tested before the copy: a good status may not claim more than was asked, a bad one must
        // claim nothing, and the data must lie inside the reply. A claim of 8 for a read of 6 ends
        // here.
        if ((status == statusOk ? n > (t.read ? t.size : t.size + 1) : n != 0) || end - at - headerSize < data) {
            inStep = false;
            break;
        }
        if (data > 0)
            std::memcpy(t.data, reply.constData() + at + headerSize, data);
        t.result = status == statusOk ? static_cast<ssize_t>(n) : -1;
        at += headerSize + data;
        ++ran;
        // A short count ends the batch too: a read of 6 answered with 4 gets the result 4 and is
        // the last one run.
        if (!t.succeeded())
            break;
    }
    // Every byte accounted for: all ran, or the last one run failed.
    if (inStep && reply[0] == statusOk && at == end && ran > 0 && (ran == count || !transfers[ran - 1].succeeded()))
        return ran;
    // A refused batch leaves the stream in step; anything else does not.
    if (!inStep || reply[0] == statusOk)
        ::shutdown(fd, SHUT_RDWR);
    // Reported as a failure of the first transfer with 1 as the number run, so a caller finds the
    // failed one at index ran - 1 as usual.
    transfers[0].result = -1;
    return 1;
}

void i2cSocketTransport::close(int fd)
{
    ::close(fd);
}

ssize_t i2cSocketTransport::exchange(int fd, unsigned char op, const void *out, size_t outSize, void *in, size_t inSize)
{
    using namespace i2cVirtualProtocol;

    const bool reading = isReading(op);
    const size_t countSize = reading ? 2 : 0;
    // One register byte out and 6 bytes to read make a payload of 3: the count 6, 0 and the
    // register.
    const size_t payloadSize = countSize + outSize;
    if (payloadSize > static_cast<size_t>(maxTransfer) || inSize > static_cast<size_t>(maxTransfer))
        return -1;

    buffer request(static_cast<int>(headerSize + payloadSize));
    request[0] = op;
    putLe16(request.data() + 1, payloadSize);
    if (reading)
        putLe16(request.data() + headerSize, inSize);
    if (outSize > 0)
        std::memcpy(request.data() + headerSize + countSize, out, outSize);

    buffer reply(static_cast<int>(headerSize + (reading ? inSize : 0)));
    const size_t room = static_cast<size_t>(reply.size());
    ssize_t got = -1;
    if (sendAll(fd, request.constData(), static_cast<size_t>(request.size())))
        got = receiveAtLeast(fd, reply.data(), headerSize, room);

    const size_t count = got < 0 ? 0 : reply[1] | (static_cast<size_t>(reply[2]) << 8);
    const bool ok = got >= 0 && reply[0] == statusOk;
    // A refusal carries no data; an acceptance never more than was asked or sent.
    bool inStep = got >= 0 && (ok ? count <= (reading ? inSize : outSize) : count == 0);
    // Waits only for what is missing: with 6 data bytes announced and 2 already here, 4 more are
    // needed.
    if (inStep && ok && reading && static_cast<size_t>(got) < headerSize + count)
        inStep = receiveAtLeast(fd, reply.data() + got, headerSize + count - static_cast<size_t>(got),
                     room - static_cast<size_t>(got))
            >= 0;
    if (!inStep) {
        ::shutdown(fd, SHUT_RDWR);
        return -1;
    }
    if (!ok)
        return -1;
    if (reading && count > 0)
        std::memcpy(in, reply.constData() + headerSize, count);
    // Setting an address has no byte count to return, so its success is 0.
    return op == opSetAddress ? 0 : static_cast<ssize_t>(count);
}
