#include "int_cpuload.h"

#include <QFile>
#include <QStringList>

#include <unistd.h>

#include "debugComponent.h"
#include "platform.h"

namespace
{

// The kernel's list of online processors ("0-3", "0,2-5"), counted; 0 when
// the text is not such a list.
int countCpuList(const QString &list)
{
    int count = 0;
    for (const QString &range : list.trimmed().split(QLatin1Char(','))) {
        const QStringList ends = range.split(QLatin1Char('-'));
        bool firstOk = false;
        bool lastOk = false;
        const int first = ends.first().toInt(&firstOk);
        const int last = ends.size() == 2 ? ends.last().toInt(&lastOk) : first;
        if (!firstOk || (ends.size() == 2 && !lastOk) || ends.size() > 2 || last < first || first < 0)
            return 0;
        count += last - first + 1;
    }
    return count;
}

} // namespace

int_cpuload::int_cpuload(QDomElement xml) : nProc(processorsOnline())
{
    debug->configure(QStringLiteral("CPU load"), 10103, -1);
    configure(xml);
}

int int_cpuload::processorsOnline()
{
    // The kernel's own list, so that a test root can stand in for the board;
    // the C library's count where the list cannot be read.
    QFile online(platform::path(QStringLiteral("/sys/devices/system/cpu/online")));
    if (online.open(QIODevice::ReadOnly)) {
        const int count = countCpuList(QString::fromLatin1(online.readLine(256)));
        if (count > 0)
            return count;
    }
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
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
