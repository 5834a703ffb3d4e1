#ifndef SYSFSWRITER_H
#define SYSFSWRITER_H

#include <QByteArray>
#include <QString>

// Writes the kernel files the controller reads about its own board (thermal
// zones, the /proc files) below $HESTAVAR_SYSROOT. Every write replaces the
// file in one step, so a reader never sees half a file. The one-wire sensors
// have their own writer (w1SlaveWriter).
class sysfsWriter
{
public:
    // True when $HESTAVAR_SYSROOT names a directory to write into; without it
    // every path would be the board's real /sys, which the simulator must never touch.
    static bool rootIsSet();

    // The folder that stands in for "/".
    static QString root();

    bool writeThermalZone(int zone, double celsius);
    // Points the /proc files the controller reads about itself and its host
    // at the real ones, so its load, memory and routes are its own.
    bool linkProcFiles();

    QString lastError() const { return error; }

private:
    bool writeFile(const QString &fixedPath, const QByteArray &content);
    bool link(const QString &fixedPath, const QString &target);

    QString error;
};

#endif
