/*
 * Sets up a Unix-domain socket in the constructor: create, bind and, for connection types, listen.
 * The first step that fails leaves its reason in m_error, and the descriptor is then closed and
 * set to -1, so an object holds either an open socket or an error.
 */
#include "unixSocket.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

unixSocket::unixSocket(const QString &path, int type) : m_fd(::socket(AF_UNIX, type, 0))
{
    if (m_fd < 0) {
        m_error = QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // One byte must stay free for the closing NUL, which the zeroed address supplies. With a
    // sun_path of 108 bytes, as on Linux, a name may have 107.
    if (static_cast<size_t>(name.size()) >= sizeof addr.sun_path) {
        m_error = QStringLiteral("path too long for a socket: %1").arg(path);
    } else {
        std::memcpy(addr.sun_path, name.constData(), static_cast<size_t>(name.size()));
        // The flags that may come with the type are masked off first; SOCK_DGRAM | SOCK_NONBLOCK
        // would otherwise not equal SOCK_DGRAM and would be made to listen.
        const bool stream = (type & (SOCK_STREAM | SOCK_DGRAM | SOCK_SEQPACKET)) != SOCK_DGRAM;
        if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
            m_error = QStringLiteral("bind %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        else if (stream && ::listen(m_fd, 4) != 0)
            m_error = QStringLiteral("listen %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!m_error.isEmpty()) {
        ::close(m_fd);
        // This makes isValid() false and keeps the destructor from closing a number that may by
        // then belong to another file.
        m_fd = -1;
    }
}

unixSocket::~unixSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
