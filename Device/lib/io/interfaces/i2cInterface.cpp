#include "i2cInterface.h"

#include <QMutexLocker>
#include <QThread>
#include <QVarLengthArray>

#include <cstring>

#include "configReport.h"
#include "debugComponent.h"
#include "i2cTransport.h"
#include "xmlConfig.h"

i2cInterface::i2cInterface(QObject *parent) : interface(parent), fd(-1), held(false), failed(false)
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
    configReport::declareKeys(xml, { QStringLiteral("device") });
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
        if (held) {
            failure = QStringLiteral("Bus already in use.");
        } else {
            if (fd < 0) {
                // Decided at every opening: the virtual bus may come up after us.
                transport = i2cTransport::create(device);
                fd = transport->open(device);
            }
            if (fd < 0) {
                failure = QStringLiteral("Failed to open the bus.");
            } else {
                held = true;
                failed = false;
            }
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
        fail(QStringLiteral("Failed to assign slave address."));
        return false;
    }
    return true;
}

bool i2cInterface::readRegister(int reg, int nBytes, void *result)
{
    const unsigned char regByte = static_cast<unsigned char>(reg & 0xFF);
    const ssize_t got = nBytes < 0 ? -1 : transport->writeRead(fd, &regByte, 1, result, static_cast<size_t>(nBytes));
    if (got < 0) {
        fail(QStringLiteral("Failed to write register to the i2c bus."));
        return false;
    }
    if (got != nBytes) {
        fail(QStringLiteral("Failed to read from the i2c bus."));
        return false;
    }
    return true;
}

bool i2cInterface::writeRegister(int reg, int nBytes, void *data)
{
    QVarLengthArray<unsigned char, 64> buffer(nBytes < 0 ? 0 : nBytes + 1);
    if (nBytes >= 0) {
        buffer[0] = static_cast<unsigned char>(reg & 0xFF);
        if (nBytes > 0)
            std::memcpy(buffer.data() + 1, data, static_cast<size_t>(nBytes));
    }
    if (buffer.isEmpty()
        || transport->write(fd, buffer.constData(), static_cast<size_t>(buffer.size())) != buffer.size()) {
        fail(QStringLiteral("Failed to write to the i2c bus."));
        return false;
    }
    return true;
}

void i2cInterface::releaseBus()
{
    QMutexLocker lock(&busLock);
    if (fd >= 0 && failed) {
        transport->close(fd);
        fd = -1;
    }
    held = false;
}

void i2cInterface::fail(const QString &text)
{
    failed = true;
    logBus(text);
}

void i2cInterface::logBus(const QString &text)
{
    QMutexLocker lock(&logLock);
    debug->log(text);
}
