#ifndef I2CSOCKETTRANSPORT_H
#define I2CSOCKETTRANSPORT_H

#include "i2cTransport.h"

// The virtual bus: a Unix-domain socket connection speaking the request/reply
// protocol of i2cVirtualProtocol.h. Every exchange is bounded by a socket
// timeout, so a server that stalls fails the call instead of hanging the
// caller's thread. A reply that breaks the protocol (or never comes) leaves the
// stream out of step, so the connection is shut down at once: every later call
// on it fails until the interface connects afresh.
class i2cSocketTransport : public i2cTransport
{
public:
    int open(const QString &device) override;
    int setSlaveAddress(int fd, int address) override;
    ssize_t write(int fd, const void *data, size_t size) override;
    ssize_t read(int fd, void *data, size_t size) override;
    ssize_t writeRead(int fd, const void *out, size_t outSize, void *in, size_t inSize) override;
    // One opBatch request and its reply.
    int transferBatch(int fd, i2cRegisterTransfer *transfers, int count) override;
    void close(int fd) override;

private:
    // Sends one request with `out` as its data (after the read count for a
    // reading op) and reads its reply (for a reading op the data into `in`);
    // the reply's count, or -1 on any failure or non-OK status.
    ssize_t exchange(int fd, unsigned char op, const void *out, size_t outSize, void *in, size_t inSize);

    static const int ioTimeoutMs = 2000;
};

#endif
