#include "sysfsWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

#include "platform.h"

namespace {
const char *const oneWireDevices = "/sys/bus/w1/devices/";
} // namespace

bool sysfsWriter::rootIsSet()
{
    return !qEnvironmentVariableIsEmpty("HESTAVAR_SYSROOT");
}

quint8 sysfsWriter::crc8(const quint8 *data, int length)
{
    quint8 crc = 0;
    for (int i = 0; i < length; ++i) {
        quint8 byte = data[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = (crc ^ byte) & 0x01;
            crc >>= 1;
            if (mix)
                crc ^= 0x8C;
            byte >>= 1;
        }
    }
    return crc;
}

QByteArray sysfsWriter::w1SlaveText(double celsius, bool crcValid)
{
    // 12-bit resolution: sixteenths of a degree, as a signed 16-bit count.
    const double clamped = std::fmax(-55.0, std::fmin(125.0, celsius));
    const qint16 raw = static_cast<qint16>(std::lround(clamped * 16.0));
    quint8 pad[9] = {static_cast<quint8>(raw & 0xFF), static_cast<quint8>((raw >> 8) & 0xFF), 0x4B, 0x46, 0x7F, 0xFF,
                     0x0C, 0x10, 0x00};
    const quint8 crc = crc8(pad, 8);
    pad[8] = crcValid ? crc : static_cast<quint8>(crc ^ 0x5A);

    QByteArray bytes;
    for (quint8 b : pad)
        bytes += QByteArray::number(b, 16).rightJustified(2, '0') + ' ';
    // The driver reports the CRC it computed and whether the stored one matches.
    const QByteArray verdict = crcValid ? "YES" : "NO";
    const int milli = raw * 1000 / 16;
    return bytes + ": crc=" + QByteArray::number(crc, 16).rightJustified(2, '0') + ' ' + verdict + '\n' + bytes + "t=" +
           QByteArray::number(milli) + '\n';
}

bool sysfsWriter::writeOneWire(const QString &sensorId, double celsius, bool crcValid)
{
    return writeFile(oneWireDevices + sensorId + QStringLiteral("/w1_slave"), w1SlaveText(celsius, crcValid));
}

bool sysfsWriter::removeOneWire(const QString &sensorId)
{
    QDir dir(platform::path(oneWireDevices + sensorId));
    if (!dir.exists() || dir.removeRecursively())
        return true;
    error = QStringLiteral("Could not remove %1").arg(dir.path());
    return false;
}

bool sysfsWriter::writeThermalZone(int zone, double celsius)
{
    return writeFile(QStringLiteral("/sys/class/thermal/thermal_zone%1/temp").arg(zone),
                     QByteArray::number(static_cast<qlonglong>(std::llround(celsius * 1000.0))) + '\n');
}

bool sysfsWriter::linkProcFiles()
{
    return link(QStringLiteral("/proc/loadavg"), QStringLiteral("/proc/loadavg")) &&
           link(QStringLiteral("/proc/self"), QStringLiteral("/proc/self"));
}

bool sysfsWriter::writeFile(const QString &fixedPath, const QByteArray &content)
{
    const QString path = platform::path(fixedPath);
    if (!QDir().mkpath(QFileInfo(path).path())) {
        error = QStringLiteral("Could not create the folder of %1").arg(path);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool sysfsWriter::link(const QString &fixedPath, const QString &target)
{
    const QString path = platform::path(fixedPath);
    const QFileInfo existing(path);
    if (existing.isSymLink() && existing.symLinkTarget() == target)
        return true;
    if (!QDir().mkpath(existing.path())) {
        error = QStringLiteral("Could not create the folder of %1").arg(path);
        return false;
    }
    QFile::remove(path);
    if (!QFile::link(target, path)) {
        error = QStringLiteral("Could not link %1 to %2").arg(path, target);
        return false;
    }
    return true;
}
