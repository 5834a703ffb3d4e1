#include "i2cDevTransport.h"

#include <QFile>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

int i2cDevTransport::open(const QString &device)
{
    if (device.isEmpty())
        return -1;
    return ::open(QFile::encodeName(device).constData(), O_RDWR | O_CLOEXEC);
}

int i2cDevTransport::setSlaveAddress(int fd, int address)
{
    return ::ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(address));
}

ssize_t i2cDevTransport::write(int fd, const void *data, size_t size)
{
    return ::write(fd, data, size);
}

ssize_t i2cDevTransport::read(int fd, void *data, size_t size)
{
    return ::read(fd, data, size);
}

void i2cDevTransport::close(int fd)
{
    ::close(fd);
}
