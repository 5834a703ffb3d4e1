#ifndef INT_CPULOAD_H
#define INT_CPULOAD_H

#include "int_sensor.h"

// Processor load in percent: the one-minute load average over the processors online.
class int_cpuload : public int_sensor
{
public:
    explicit int_cpuload(QDomElement xml);

    sensorResultPacket takeSample() override;

private:
    static int processorsOnline();

    const int nProc;
};

#endif
