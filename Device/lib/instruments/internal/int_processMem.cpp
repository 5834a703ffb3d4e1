#include "int_processMem.h"

#include <QFile>

#include "debugComponent.h"

namespace
{
const int maxLines = 100;
}

int_processMem::int_processMem(QDomElement xml)
{
    debug->configure(QStringLiteral("Process Memory"), 10103, -1);
    configure(xml);
}

sensorResultPacket int_processMem::takeSample()
{
    sensorResultPacket packet;
    QFile file;
    if (!openSource(file, QStringLiteral("/proc/self/status")))
        return packet;
    // Proc files report a size of 0, so the end is where a read brings nothing.
    QString line;
    for (int n = 0; n < maxLines && readBoundedLine(file, &line); ++n) {
        if (!line.contains(QLatin1String("VmRSS:")))
            continue;
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        bool ok = false;
        const double kB = fields.value(1).toDouble(&ok);
        if (ok && qIsFinite(kB))
            packet.add(storagePrepend + QStringLiteral("procMem"), kB);
        // The file has one such line; a second would only repeat the key.
        break;
    }
    file.close();
    return packet;
}
