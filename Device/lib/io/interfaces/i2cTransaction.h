#ifndef I2CTRANSACTION_H
#define I2CTRANSACTION_H

#include <QString>

class i2cInterface;

// One transaction on an I2C bus, held for the life of the object: the
// constructor grabs the bus and selects the device's address, the destructor
// releases the bus on every path (like QMutexLocker).
//
//   i2cTransaction transaction(bus, address);
//   if (!transaction.isReady())
//       return log(transaction.failure());
//   bus->readRegister(...);
class i2cTransaction
{
public:
    i2cTransaction(i2cInterface *bus, int address);
    ~i2cTransaction();

    i2cTransaction(const i2cTransaction &) = delete;
    i2cTransaction &operator=(const i2cTransaction &) = delete;

    // Whether the bus is held with the address selected.
    bool isReady() const { return ready; }
    // Why it is not: the instrument's words for a failed grab or address.
    QString failure() const;

private:
    i2cInterface *bus;
    bool grabbed;
    bool ready;
};

#endif
