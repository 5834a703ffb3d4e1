#ifndef I2CDEVTRANSPORT_H
#define I2CDEVTRANSPORT_H

#include "i2cTransport.h"

// The real bus: open(O_RDWR), ioctl(I2C_SLAVE), write, read and close on the
// i2c-dev character device, and ioctl(I2C_RDWR) for a combined transfer.
class i2cDevTransport : public i2cTransport
{
public:
    int open(const QString &device) override;
    int setSlaveAddress(int fd, int address) override;
    ssize_t write(int fd, const void *data, size_t size) override;
    ssize_t read(int fd, void *data, size_t size) override;
    ssize_t writeRead(int fd, const void *out, size_t outSize, void *in, size_t inSize) override;
    // One I2C_RDWR for the whole batch where the adapter can; it reports no
    // more than that the batch failed, so a failed one is run again one
    // transfer at a time to find the one that fails.
    int transferBatch(int fd, i2cRegisterTransfer *transfers, int count) override;
    void close(int fd) override;

private:
    // I2C_RDWR carries the address in each message; I2C_SLAVE only sets it
    // for plain reads and writes.
    int slaveAddress = -1;
    // Adapters that speak only SMBus have no combined transfer; on them a
    // register read falls back to a write followed by a read.
    bool combined = false;
};

#endif
