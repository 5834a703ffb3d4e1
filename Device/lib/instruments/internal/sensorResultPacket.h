#ifndef SENSORRESULTPACKET_H
#define SENSORRESULTPACKET_H

#include <QList>
#include <QStringList>
#include <QVariant>

// The readings of one internal sensor at one sample: keys and values at the same index.
struct sensorResultPacket {
    QStringList resultName;
    QList<QVariant> resultData;

    void add(const QString &key, double value)
    {
        resultName.append(key);
        resultData.append(value);
    }
};

#endif
