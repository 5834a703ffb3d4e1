#ifndef INT_CPULOAD_H
#define INT_CPULOAD_H

#include "int_sensor.h"

// Processor load in percent: the one-minute load average over the core count.
class int_cpuload : public int_sensor
{
public:
    explicit int_cpuload(QDomElement xml);

    sensorResultPacket takeSample() override;

private:
    int nProc;
};

#endif
