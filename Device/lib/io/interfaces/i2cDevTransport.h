#ifndef I2CDEVTRANSPORT_H
#define I2CDEVTRANSPORT_H

#include "i2cTransport.h"

// The real bus: open(O_RDWR), ioctl(I2C_SLAVE), write, read and close on the
// i2c-dev character device.
class i2cDevTransport : public i2cTransport
{
public:
    int open(const QString &device) override;
    int setSlaveAddress(int fd, int address) override;
    ssize_t write(int fd, const void *data, size_t size) override;
    ssize_t read(int fd, void *data, size_t size) override;
    void close(int fd) override;
};

#endif
