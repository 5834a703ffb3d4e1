#ifndef W1SLAVEWRITER_H
#define W1SLAVEWRITER_H

#include <QByteArray>
#include <QString>

// Writes one-wire DS18B20 readings the way the kernel's w1_therm driver shows
// them: the nine scratchpad bytes, ": crc=xx YES" (or "NO"), then the same
// bytes and "t=" with the temperature in thousandths of a degree.
class w1SlaveWriter
{
public:
    // `sysroot` is the directory that stands in for "/" (the controller's
    // HESTAVAR_SYSROOT).
    explicit w1SlaveWriter(const QString &sysroot);

    // Writes <sysroot>/sys/bus/w1/devices/<sensorId>/w1_slave, replacing the
    // old file in one step so a concurrent reader never sees half of it.
    // With `crcOk` false the stored CRC byte does not match and the verdict is NO.
    bool write(const QString &sensorId, double celsius, bool crcOk = true) const;

    // Takes the sensor off the bus (its directory disappears).
    bool remove(const QString &sensorId) const;

    QString sensorDirectory(const QString &sensorId) const;

    // The file content for a reading; the temperature is quantised to the
    // sensor's 12-bit resolution (1/16 degree) like the real device.
    static QByteArray content(double celsius, bool crcOk = true);

    // The one-wire CRC-8 (polynomial x^8 + x^5 + x^4 + 1, reflected).
    static quint8 crc8(const QByteArray &bytes);

private:
    QString root;
};

#endif
