#ifndef INT_PROCESSMEM_H
#define INT_PROCESSMEM_H

#include "int_sensor.h"

// The program's resident memory in kB, from the VmRSS line of its status file.
class int_processMem : public int_sensor
{
public:
    explicit int_processMem(QDomElement xml);

    sensorResultPacket takeSample() override;
};

#endif
