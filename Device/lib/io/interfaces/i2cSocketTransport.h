#ifndef I2CSOCKETTRANSPORT_H
#define I2CSOCKETTRANSPORT_H

#include <QByteArray>

#include "i2cTransport.h"

// The virtual bus: one Unix-domain socket connection per grab, speaking the
// request/reply protocol of i2cVirtualProtocol.h. Every exchange is bounded by
// a socket timeout, so a server that stalls fails the call instead of hanging
// the caller's thread.
class i2cSocketTransport : public i2cTransport
{
public:
    int open(const QString &device) override;
    int setSlaveAddress(int fd, int address) override;
    ssize_t write(int fd, const void *data, size_t size) override;
    ssize_t read(int fd, void *data, size_t size) override;
    void close(int fd) override;

private:
    // Sends one request and reads its reply header (and for a read the data
    // into `readData`); the reply's count, or -1 on any failure or non-OK status.
    ssize_t exchange(int fd, unsigned char op, const QByteArray &payload, void *readData, size_t readSize);

    static const int ioTimeoutMs = 2000;
};

#endif
