/*
 * Serialises register access to one I2C bus between threads. A grab opens the device if needed and
 * sets held under busLock; the address and transfer calls after it take no lock and rely on the
 * caller holding the bus. A failure among them sets failed, which makes releaseBus() close the
 * descriptor. Outcomes go to three repeatedFailure objects guarded by logLock.
 */
#include "i2cInterface.h"

#include <QMutexLocker>
#include <QThread>

#include "configReport.h"
#include "debugComponent.h"
#include "i2cRegisterTransfer.h"
#include "i2cTransport.h"
#include "repeatedFailure.h"
#include "xmlConfig.h"

i2cInterface::i2cInterface(QObject *parent)
    : interface(parent),
      fd(-1),
      held(false),
      failed(false),
      openFailure(std::make_unique<repeatedFailure>(debug.get())),
      grabFailure(std::make_unique<repeatedFailure>(debug.get())),
      transferFailure(std::make_unique<repeatedFailure>(debug.get()))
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
    // Sleeps 100 ms after each failed attempt, the tenth included, so a refused grab blocks the
    // calling thread for at least a second. After false the caller must not call releaseBus(),
    // which would clear held for whichever thread has the bus.
    for (int attempt = 0; attempt < grabAttempts; ++attempt) {
        if (openBus()) {
            cleared(grabFailure.get());
            return true;
        }
        QThread::usleep(grabSpacingUs);
    }
    logBus(grabFailure.get(), QStringLiteral("Failed to grab I2C bus"));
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
            // The transport is replaced only while no descriptor is open, so a descriptor is
            // closed by the transport that opened it.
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
    if (failure.isEmpty()) {
        cleared(openFailure.get());
        return true;
    }
    logBus(openFailure.get(), failure);
    return false;
}

bool i2cInterface::setAddress(int address)
{
    if (transport->setSlaveAddress(fd, address) < 0) {
        fail(QStringLiteral("Failed to assign slave address."));
        return false;
    }
    // transferFailure is not cleared here: only a completed transfer ends that run of failures.
    return true;
}

bool i2cInterface::readRegister(int reg, int nBytes, void *result)
{
    // With a negative nBytes no call is made and result stays -1, so check() reports a failure. A
    // reg of 0x1A3 goes out as 0xA3.
    i2cRegisterTransfer t { static_cast<unsigned char>(reg & 0xFF), true, static_cast<unsigned char *>(result),
        static_cast<size_t>(qMax(nBytes, 0)), -1 };
    if (nBytes >= 0)
        t.result = transport->writeRead(fd, &t.reg, 1, t.data, t.size);
    return check(t);
}

bool i2cInterface::writeRegister(int reg, int nBytes, void *data)
{
    i2cRegisterTransfer t { static_cast<unsigned char>(reg & 0xFF), false, static_cast<unsigned char *>(data),
        static_cast<size_t>(qMax(nBytes, 0)), -1 };
    // The plain one-call form: a single write needs no batch request.
    if (nBytes >= 0)
        transport->i2cTransport::transferBatch(fd, &t, 1);
    return check(t);
}

int i2cInterface::transferRegisters(i2cRegisterTransfer *transfers, int count)
{
    const int ran = transport->transferBatch(fd, transfers, count);
    // Earlier transfers succeeded, so the last one run decides the outcome; with none run, nothing
    // is logged or cleared.
    if (ran > 0)
        check(transfers[ran - 1]);
    return ran;
}

bool i2cInterface::check(const i2cRegisterTransfer &transfer)
{
    if (transfer.succeeded()) {
        cleared(transferFailure.get());
        return true;
    }
    // A read of 4 bytes that returns 2 gets the last message, one that returns -1 the middle one.
    if (!transfer.read)
        fail(QStringLiteral("Failed to write to the i2c bus."));
    else if (transfer.result < 0)
        fail(QStringLiteral("Failed to write register to the i2c bus."));
    else
        fail(QStringLiteral("Failed to read from the i2c bus."));
    return false;
}

void i2cInterface::releaseBus()
{
    QMutexLocker lock(&busLock);
    // Closed under busLock before held is cleared, so the next grab cannot pick up the old
    // descriptor.
    if (fd >= 0 && failed) {
        transport->close(fd);
        fd = -1;
    }
    held = false;
}

void i2cInterface::fail(const QString &text)
{
    failed = true;
    logBus(transferFailure.get(), text);
}

void i2cInterface::logBus(repeatedFailure *kind, const QString &text)
{
    QMutexLocker lock(&logLock);
    kind->failed(text, -1, debugMessage::warning);
}

void i2cInterface::cleared(repeatedFailure *kind)
{
    QMutexLocker lock(&logLock);
    kind->succeeded();
}
