#include "i2cInterface.h"

#include <QMutexLocker>
#include <QThread>

#include "debugComponent.h"
#include "i2cTransport.h"
#include "xmlConfig.h"

i2cInterface::i2cInterface(QObject *parent) : interface(parent), fd(-1)
{
    devType = QStringLiteral("i2c");
    debug->configure(QStringLiteral("I2C Interface"), 210, 2);
}

i2cInterface::~i2cInterface()
{
    if (fd >= 0)
        transport->close(fd);
}

void i2cInterface::configureInterface(QDomElement xml)
{
    for (const QDomElement &child : xmlConfig::children(xml)) {
        if (xmlConfig::tag(child) == QLatin1String("device"))
            device = child.text();
    }
}

bool i2cInterface::grabBus()
{
    for (int attempt = 0; attempt < grabAttempts; ++attempt) {
        if (openBus())
            return true;
        QThread::usleep(grabSpacingUs);
    }
    logBus(QStringLiteral("Failed to grab I2C bus"));
    return false;
}

bool i2cInterface::openBus()
{
    QString failure;
    {
        QMutexLocker lock(&busLock);
        if (fd >= 0) {
            failure = QStringLiteral("Bus already in use.");
        } else {
            // Decided at every grab: the virtual bus may come up after us.
            transport = i2cTransport::create(device);
            fd = transport->open(device);
            if (fd < 0)
                failure = QStringLiteral("Failed to open the bus.");
        }
    }
    if (failure.isEmpty())
        return true;
    logBus(failure);
    return false;
}

bool i2cInterface::setAddress(int address)
{
    if (transport->setSlaveAddress(fd, address) < 0) {
        logBus(QStringLiteral("Failed to assign slave address."));
        return false;
    }
    return true;
}

bool i2cInterface::readRegister(int reg, int nBytes, void *result)
{
    const unsigned char regByte = static_cast<unsigned char>(reg & 0xFF);
    if (transport->write(fd, &regByte, 1) != 1) {
        logBus(QStringLiteral("Failed to write register to the i2c bus."));
        return false;
    }
    if (nBytes < 0 || transport->read(fd, result, static_cast<size_t>(nBytes)) != nBytes) {
        logBus(QStringLiteral("Failed to read from the i2c bus."));
        return false;
    }
    return true;
}

bool i2cInterface::writeRegister(int reg, int nBytes, void *data)
{
    QByteArray buffer;
    if (nBytes >= 0) {
        buffer.append(static_cast<char>(reg & 0xFF));
        buffer.append(static_cast<const char *>(data), nBytes);
    }
    if (buffer.isEmpty()
        || transport->write(fd, buffer.constData(), static_cast<size_t>(buffer.size())) != buffer.size()) {
        logBus(QStringLiteral("Failed to write to the i2c bus."));
        return false;
    }
    return true;
}

void i2cInterface::releaseBus()
{
    QMutexLocker lock(&busLock);
    if (fd >= 0)
        transport->close(fd);
    fd = -1;
}

void i2cInterface::logBus(const QString &text)
{
    QMutexLocker lock(&logLock);
    debug->log(text);
}
