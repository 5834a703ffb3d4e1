#ifndef BME280MODEL_H
#define BME280MODEL_H

#include <QMutex>

#include "bme280Registers.h"
#include "i2cDeviceModel.h"

// A BME280 on the virtual I2C bus. A write transfer is a register byte
// followed by data, taken as register/value pairs the way the chip takes
// them; a lone register byte selects where the next read starts, and reads
// run on through consecutive registers.
class bme280Model : public i2cDeviceModel
{
public:
    static const int defaultAddress = 0x76;

    int write(const QByteArray &bytes) override;
    QByteArray read(int n) override;

    // The modelled environment and the chip's behaviour.
    bme280Registers &registers() { return regs; }

private:
    bme280Registers regs;
    QMutex pointerLock;
    uint8_t pointer = 0;
};

#endif
