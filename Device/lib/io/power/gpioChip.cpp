/*
 * Turns a path into an open chip. The path is tested with stat: a Unix-domain socket is connected
 * and handed to virtualGpioChip, anything else is opened as a device for kernelGpioChip. Both ways
 * yield a descriptor, or -1 with errno set, so one check reports either failure.
 */
#include "gpioChip.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "kernelGpioChip.h"
#include "virtualGpioChip.h"

namespace
{

// The virtual chip's socket, connected, with a timeout on every answer.
int connectVirtual(const QByteArray &path)
{
    sockaddr_un address {};
    // The path must leave room for a terminating zero, which the zeroed address supplies: with
    // Linux's 108-byte sun_path, 107 bytes fit and 108 are refused.
    if (path.size() >= int(sizeof address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const timeval timeout { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // close() may overwrite errno, which the caller still turns into its message.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

} // namespace

gpioChip::~gpioChip() = default;

std::unique_ptr<gpioChip> gpioChip::open(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    const bool socket = ::stat(name.constData(), &info) == 0 && S_ISSOCK(info.st_mode);
    const int fd = socket ? connectVirtual(name) : ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    if (socket)
        return std::make_unique<virtualGpioChip>(fd);
    return std::make_unique<kernelGpioChip>(fd);
}
