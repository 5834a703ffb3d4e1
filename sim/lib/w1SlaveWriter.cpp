#include "w1SlaveWriter.h"

#include <QDir>
#include <QSaveFile>

#include <cmath>

w1SlaveWriter::w1SlaveWriter(const QString &sysroot) : root(sysroot) { }

QString w1SlaveWriter::sensorDirectory(const QString &sensorId) const
{
    return root + QStringLiteral("/sys/bus/w1/devices/") + sensorId;
}

bool w1SlaveWriter::write(const QString &sensorId, double celsius, bool crcOk) const
{
    const QString dir = sensorDirectory(sensorId);
    if (!QDir().mkpath(dir))
        return false;
    QSaveFile file(dir + QStringLiteral("/w1_slave"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content(celsius, crcOk));
    // Until commit() succeeds the old file stays untouched; a failed write makes it return false.
    return file.commit();
}

bool w1SlaveWriter::remove(const QString &sensorId) const
{
    return QDir(sensorDirectory(sensorId)).removeRecursively();
}

QByteArray w1SlaveWriter::content(double celsius, bool crcOk)
{
    // The range the sensor can convert; the register is a signed 16-bit count of 1/16 degree.
    const double limited = std::isfinite(celsius) ? qBound(-55.0, celsius, 125.0) : 85.0;
    // 21.3 degrees gives 340.8, rounded to 341 (0x0155): low byte 0x55, high byte 0x01, and
    // "t=21312" below, as the integer division drops the half.
    const qint16 raw = static_cast<qint16>(std::lround(limited * 16.0));

    QByteArray scratchpad;
    scratchpad.append(static_cast<char>(raw & 0xFF));
    scratchpad.append(static_cast<char>((raw >> 8) & 0xFF));
    scratchpad.append(static_cast<char>(0x4B)); // TH alarm register
    scratchpad.append(static_cast<char>(0x46)); // TL alarm register
    scratchpad.append(static_cast<char>(0x7F)); // configuration: 12-bit resolution
    scratchpad.append(static_cast<char>(0xFF));
    scratchpad.append(static_cast<char>(0x0C));
    scratchpad.append(static_cast<char>(0x10));
    const quint8 crc = crc8(scratchpad);
    // Flipping all eight bits guarantees a mismatch, while the text after "crc=" still shows the
    // computed value.
    scratchpad.append(static_cast<char>(crcOk ? crc : crc ^ 0xFF));

    QByteArray hex;
    for (char byte : qAsConst(scratchpad))
        hex += QByteArray::number(static_cast<quint8>(byte), 16).rightJustified(2, '0') + ' ';

    // The driver prints the CRC it computed over the first eight bytes.
    const int milli = raw * 1000 / 16;
    return hex + ": crc=" + QByteArray::number(crc, 16).rightJustified(2, '0') + (crcOk ? " YES\n" : " NO\n") + hex
        + "t=" + QByteArray::number(milli) + '\n';
}

quint8 w1SlaveWriter::crc8(const QByteArray &bytes)
{
    quint8 crc = 0;
    for (char c : bytes) {
        quint8 byte = static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = (crc ^ byte) & 0x01;
            crc >>= 1;
            // Bits enter lowest first, so the register shifts right and 0x8C is the polynomial
            // with its bits mirrored.
            if (mix)
                crc ^= 0x8C;
            byte >>= 1;
        }
    }
    return crc;
}
