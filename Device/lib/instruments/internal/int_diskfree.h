#ifndef INT_DISKFREE_H
#define INT_DISKFREE_H

#include <QStringList>

#include "int_sensor.h"

// Free space in percent of each configured file system, as `df -P` reports it:
// read in-process for paths, through df for device names.
class int_diskfree : public int_sensor
{
public:
    // `dfTimeoutMs`: how long one df may run before it is given up.
    explicit int_diskfree(QDomElement xml, int dfTimeoutMs = 5000);

    sensorResultPacket takeSample() override;

protected:
    void configureSensor(QDomElement xml) override;

private:
    bool freePercent(const QString &target, double *percent);
    bool freePercentByDf(const QString &target, double *percent);

    QStringList fileSystem;
    QStringList fileSystemName;
    int timeoutMs;
};

#endif
