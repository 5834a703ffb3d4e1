#ifndef I2CDEVICEMODEL_H
#define I2CDEVICEMODEL_H

#include <QByteArray>

// A device on the virtual I2C bus. Subclass it, then host it on a bus with
// i2cBusServer::addDevice(address, model).
//
// The bus calls the model once per transfer addressed to it, on the bus
// server's thread:
//   write(bytes)  one write transfer as the master sent it; for register
//                 devices the register byte comes first, then the data (a
//                 lone register byte selects the register for a later read).
//                 Return how many bytes the device acknowledged: all of them
//                 normally, fewer for a short write, -1 to NACK.
//   read(n)       one read transfer of n bytes; return the bytes the device
//                 sends (fewer than n is a short read). Return a null
//                 QByteArray to NACK.
// A batch request calls batchBegins() before its transfers and batchEnds()
// after them, whatever ended it.
// Bus faults (NACKs, short or failed transfers, 0xFF bytes) are injected by the
// server around the model, so a model only models the device.
//
// Tests and the simulator change a model's inputs from other threads, so a
// model guards its own state.
class i2cDeviceModel
{
public:
    virtual ~i2cDeviceModel();

    virtual int write(const QByteArray &bytes) = 0;
    virtual QByteArray read(int n) = 0;
    // Around the transfers of one batch request: a device whose registers are
    // written one transfer at a time may judge their order within it.
    virtual void batchBegins();
    virtual void batchEnds();
};

#endif
