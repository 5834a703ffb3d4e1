#ifndef INT_TEMPERATURE_H
#define INT_TEMPERATURE_H

#include "int_sensor.h"

// A thermal zone of the board in degrees Celsius, under a key named after the zone.
class int_temperature : public int_sensor
{
public:
    explicit int_temperature(QDomElement xml);

    sensorResultPacket takeSample() override;

protected:
    void configureSensor(QDomElement xml) override;

private:
    QString zoneName;
    int zone;
};

#endif
