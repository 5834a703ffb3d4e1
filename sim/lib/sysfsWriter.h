#ifndef SYSFSWRITER_H
#define SYSFSWRITER_H

#include <QByteArray>
#include <QString>

// Writes the kernel files the controller reads (one-wire sensors, thermal
// zones) below $HESTAVAR_SYSROOT, in the kernel's own formats. Every write
// replaces the file in one step, so a reader never sees half a file.
class sysfsWriter
{
public:
    // True when $HESTAVAR_SYSROOT names a directory to write into; without it
    // every path would be the board's real /sys, which the simulator must never touch.
    static bool rootIsSet();

    // The w1_slave text of a DS18B20 reading: the nine scratchpad bytes in hex,
    // the CRC the driver computed with its verdict, then the bytes again and "t=".
    // With `crcValid` false the stored CRC byte is corrupted, as on a noisy bus.
    static QByteArray w1SlaveText(double celsius, bool crcValid);
    // The one-wire CRC-8 (polynomial x^8 + x^5 + x^4 + 1, reflected).
    static quint8 crc8(const quint8 *data, int length);

    bool writeOneWire(const QString &sensorId, double celsius, bool crcValid);
    // Takes the sensor's directory away, as when it is unplugged.
    bool removeOneWire(const QString &sensorId);
    bool writeThermalZone(int zone, double celsius);
    // Points the /proc files the controller reads about itself at the real
    // ones, so its load and memory figures are its own.
    bool linkProcFiles();

    QString lastError() const { return error; }

private:
    bool writeFile(const QString &fixedPath, const QByteArray &content);
    bool link(const QString &fixedPath, const QString &target);

    QString error;
};

#endif
