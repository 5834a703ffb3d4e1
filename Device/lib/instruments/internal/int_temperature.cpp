/*
 * Reads one thermal zone's file, which the kernel gives in thousandths of a degree Celsius, and
 * reports degrees. The defaults must be set before configure() runs, because it calls
 * configureSensor(), which overwrites them from the zone element. Each sample opens the file anew;
 * an unreadable file or a line that is no whole number gives an empty packet.
 */
#include "int_temperature.h"

#include "configReport.h"
#include "debugComponent.h"
#include "xmlConfig.h"

// Without a zone element the sensor reads zone 0, the processor's on most boards.
int_temperature::int_temperature(QDomElement xml) : zoneName(QStringLiteral("temperature")), zone(0)
{
    debug->configure(QStringLiteral("Temperature"), 10101, -1);
    configure(xml);
}

void int_temperature::configureSensor(QDomElement xml)
{
    configReport::declareKeys(xml, { QStringLiteral("zone") });
    for (const QDomElement &child : xmlConfig::children(xml)) {
        if (xmlConfig::tag(child) != QLatin1String("zone"))
            continue;
        zone = xmlConfig::toInt(child);
        if (child.hasAttribute(QStringLiteral("name"))) {
            zoneName = child.attribute(QStringLiteral("name"));
            debug->configure(QStringLiteral("Temperature - ") + zoneName, 10101, -1);
        }
    }
}

sensorResultPacket int_temperature::takeSample()
{
    sensorResultPacket packet;
    QString line;
    if (!readFirstLine(QStringLiteral("/sys/class/thermal/thermal_zone%1/temp").arg(zone), &line))
        return packet;
    bool ok = false;
    // The text 48250 is reported as 48.25.
    const qlonglong milli = line.trimmed().toLongLong(&ok);
    if (ok)
        packet.add(storagePrepend + zoneName, milli / 1000.0);
    return packet;
}
