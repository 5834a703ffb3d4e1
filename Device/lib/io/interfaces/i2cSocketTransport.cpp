#include "i2cSocketTransport.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "i2cVirtualProtocol.h"

namespace
{

// Repeats `call` on what is left until all `size` bytes have moved; false when
// the peer closed, the timeout struck or the call failed.
template <typename Byte, typename Call> bool moveAll(Byte *data, size_t size, Call call)
{
    while (size > 0) {
        const ssize_t n = call(data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool sendAll(int fd, const char *data, size_t size)
{
    return moveAll(data, size, [fd](const char *p, size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL); });
}

bool receiveAll(int fd, unsigned char *data, size_t size)
{
    return moveAll(data, size, [fd](unsigned char *p, size_t n) { return ::recv(fd, p, n, 0); });
}

// A 16-bit count as the protocol sends it, little-endian.
QByteArray le16(int count)
{
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>(count & 0xFF);
    bytes[1] = static_cast<char>((count >> 8) & 0xFF);
    return bytes;
}

QByteArray header(unsigned char first, int count)
{
    return QByteArray(1, static_cast<char>(first)) + le16(count);
}

} // namespace

int i2cSocketTransport::open(const QString &device)
{
    const QByteArray path = QFile::encodeName(device);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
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
    const QByteArray payload(1, static_cast<char>(address & 0xFF));
    if (address < 0 || address > i2cVirtualProtocol::maxAddress)
        return -1;
    return exchange(fd, i2cVirtualProtocol::opSetAddress, payload, nullptr, 0) < 0 ? -1 : 0;
}

ssize_t i2cSocketTransport::write(int fd, const void *data, size_t size)
{
    if (size > static_cast<size_t>(i2cVirtualProtocol::maxTransfer))
        return -1;
    const QByteArray payload(static_cast<const char *>(data), static_cast<int>(size));
    return exchange(fd, i2cVirtualProtocol::opWrite, payload, nullptr, 0);
}

ssize_t i2cSocketTransport::read(int fd, void *data, size_t size)
{
    if (size > static_cast<size_t>(i2cVirtualProtocol::maxTransfer))
        return -1;
    return exchange(fd, i2cVirtualProtocol::opRead, le16(static_cast<int>(size)), data, size);
}

void i2cSocketTransport::close(int fd)
{
    ::close(fd);
}

ssize_t i2cSocketTransport::exchange(
    int fd, unsigned char op, const QByteArray &payload, void *readData, size_t readSize)
{
    const QByteArray request = header(op, payload.size()) + payload;
    if (!sendAll(fd, request.constData(), static_cast<size_t>(request.size())))
        return -1;

    unsigned char reply[i2cVirtualProtocol::headerSize];
    if (!receiveAll(fd, reply, sizeof(reply)))
        return -1;
    const size_t count = reply[1] | (static_cast<size_t>(reply[2]) << 8);
    if (reply[0] != i2cVirtualProtocol::statusOk)
        return -1;
    if (op != i2cVirtualProtocol::opRead)
        return static_cast<ssize_t>(count);

    // A server that answers with more than was asked is out of step: take
    // what was asked, drain the rest, and report the call as failed.
    QByteArray data(static_cast<int>(count), '\0');
    if (!receiveAll(fd, reinterpret_cast<unsigned char *>(data.data()), count))
        return -1;
    if (count > readSize)
        return -1;
    std::memcpy(readData, data.constData(), count);
    return static_cast<ssize_t>(count);
}
