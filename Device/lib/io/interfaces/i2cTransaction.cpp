/*
 * Grabs the bus first and selects the device's address only if that worked; the destructor
 * releases only a bus that was really grabbed.
 */
#include "i2cTransaction.h"

#include "i2cInterface.h"

i2cTransaction::i2cTransaction(i2cInterface *bus, int address) : bus(bus), grabbed(bus->grabBus()), ready(false)
{
    ready = grabbed && bus->setAddress(address);
}

i2cTransaction::~i2cTransaction()
{
    if (grabbed)
        bus->releaseBus();
}

QString i2cTransaction::failure() const
{
    if (ready)
        return QString();
    return grabbed ? QStringLiteral("Failed to set address on I2C bus") : QStringLiteral("Failed to grab I2C bus");
}
