#ifndef UNIXSOCKET_H
#define UNIXSOCKET_H

#include <QString>

// A Unix-domain socket bound at a path for a test to play the peer: a stream
// socket also listens, a datagram socket is ready to receive. Closed when it goes.
class unixSocket
{
public:
    // `type` as for socket(2), flags included (SOCK_STREAM, SOCK_DGRAM | SOCK_NONBLOCK).
    unixSocket(const QString &path, int type);
    ~unixSocket();
    unixSocket(const unixSocket &) = delete;
    unixSocket &operator=(const unixSocket &) = delete;

    bool isValid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Why the socket could not be set up; empty when it was.
    QString error() const { return m_error; }

private:
    int m_fd;
    QString m_error;
};

#endif
