#ifndef BME280_H
#define BME280_H

#include "bme280Driver.h"
#include "instrument.h"

class i2cInterface;
class QTimer;

// The BME280 environment sensor on an I2C bus: one forced-mode measurement of
// temperature, pressure and humidity per period.
class bme280 : public instrument
{
    Q_OBJECT
public:
    bme280(datastore *centralDataStore, QList<interface *> *ifList, QObject *parent = nullptr);

    void configureInstrument(QDomElement element) override;
    QStringList configKeys() const override;
    QStringList publishedKeys() const override
    {
        return { storagePrepend + QStringLiteral("Temperature"), storagePrepend + QStringLiteral("Pressure"),
            storagePrepend + QStringLiteral("Humidity") };
    }

    // The pause before the chip is first identified (one second by default).
    void setStartupPause(int ms);

public Q_SLOTS:
    void start() override;

private Q_SLOTS:
    void takeSample();

private:
    void identifyAndInitialise();

    int i2cAddr;
    int period;
    QTimer *sampleTimer;
    i2cInterface *i2cBus;
    bme280_dev dev;
    int startupPauseMs;
};

#endif
