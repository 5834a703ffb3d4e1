#ifndef I2CTRANSPORT_H
#define I2CTRANSPORT_H

#include <QString>

#include <memory>
#include <sys/types.h>

struct i2cRegisterTransfer;

// The system calls the I2C bus interface makes, behind one seam: the real
// i2c-dev character device on the board, or the virtual bus socket on a PC.
// Every call answers like its system call: a descriptor or -1, a byte count or
// -1, so a NACK or a short transfer reaches the same code paths either way.
class i2cTransport
{
public:
    virtual ~i2cTransport();

    // The only place that decides: a Unix-domain socket at `device` selects
    // the virtual bus, anything else (a character device, a missing path) the
    // real one.
    static std::unique_ptr<i2cTransport> create(const QString &device);

    virtual int open(const QString &device) = 0;
    virtual int setSlaveAddress(int fd, int address) = 0;
    virtual ssize_t write(int fd, const void *data, size_t size) = 0;
    virtual ssize_t read(int fd, void *data, size_t size) = 0;
    // One combined transfer: `out` is written, then `inSize` bytes are read
    // with a repeated start, so no other master can address the device in
    // between. The count read (less than `inSize` is a short read), or -1 when
    // the write half or the whole transfer failed.
    virtual ssize_t writeRead(int fd, const void *out, size_t outSize, void *in, size_t inSize) = 0;
    // Runs `count` transfers in order as one request, stopping at the first
    // that does not succeed; each run gets its result. The number run.
    // Here: one call of write() or writeRead() each.
    virtual int transferBatch(int fd, i2cRegisterTransfer *transfers, int count);
    virtual void close(int fd) = 0;
};

#endif
