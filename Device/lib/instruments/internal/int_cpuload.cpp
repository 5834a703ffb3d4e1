#include "int_cpuload.h"

#include <QStringList>

#include "debugComponent.h"

int_cpuload::int_cpuload(QDomElement xml) : nProc(4)
{
    debug->configure(QStringLiteral("CPU load"), 10103, -1);
    configure(xml);
}

sensorResultPacket int_cpuload::takeSample()
{
    sensorResultPacket packet;
    QString line;
    if (!readFirstLine(QStringLiteral("/proc/loadavg"), &line))
        return packet;
    bool ok = false;
    const double load = line.split(QLatin1Char(' ')).first().toDouble(&ok);
    if (ok && qIsFinite(load))
        packet.add(storagePrepend + QStringLiteral("cpu"), load / nProc * 100.0);
    return packet;
}
