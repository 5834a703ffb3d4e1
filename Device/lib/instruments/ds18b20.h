#ifndef DS18B20_H
#define DS18B20_H

#include <QString>

#include "instrument.h"

class QTimer;

// One one-wire DS18B20 read through the kernel's w1_slave file: CRC verdict on
// the first line, the temperature in thousandths of a degree after "t=".
class ds18b20 : public instrument
{
    Q_OBJECT
public:
    ds18b20(datastore *centralDataStore, QList<interface *> *ifList, QObject *parent = nullptr);

    void configureInstrument(QDomElement element) override;
    QStringList configKeys() const override;
    QStringList publishedKeys() const override { return { storagePrepend + QStringLiteral("temperature") }; }

public Q_SLOTS:
    void start() override;

private Q_SLOTS:
    void takeSample();

private:
    void listOneWireDevices();

    QTimer *sampleTimer;
    QString sensorID;
    int sampleInterval;
};

#endif
