/*
 * Creates the files and links that stand in for the board's own. Fixed absolute paths pass through
 * platform::path(), missing folders are created, and a failure returns false with its reason kept
 * in error. A later success does not clear that text, so read lastError() right after a failure.
 */
#include "sysfsWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

#include "platform.h"

bool sysfsWriter::rootIsSet()
{
    return !qEnvironmentVariableIsEmpty("HESTAVAR_SYSROOT");
}

QString sysfsWriter::root()
{
    return platform::path(QString());
}

bool sysfsWriter::writeThermalZone(int zone, double celsius)
{
    // The file holds whole millidegrees: 46.5 becomes 46500 and a newline.
    return writeFile(QStringLiteral("/sys/class/thermal/thermal_zone%1/temp").arg(zone),
        QByteArray::number(static_cast<qlonglong>(std::llround(celsius * 1000.0))) + '\n');
}

bool sysfsWriter::linkProcFiles()
{
    return link(QStringLiteral("/proc/loadavg"), QStringLiteral("/proc/loadavg"))
        && link(QStringLiteral("/proc/self"), QStringLiteral("/proc/self"))
        && link(QStringLiteral("/proc/net/route"), QStringLiteral("/proc/net/route"));
}

bool sysfsWriter::writeFile(const QString &fixedPath, const QByteArray &content)
{
    const QString path = platform::path(fixedPath);
    if (!QDir().mkpath(QFileInfo(path).path())) {
        error = QStringLiteral("Could not create the folder of %1").arg(path);
        return false;
    }
    QSaveFile file(path);
    // A short write counts as a failure, and without commit() the previous file stays as it was.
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
    // A link that already points to the target is kept, so repeated calls change nothing.
    if (existing.isSymLink() && existing.symLinkTarget() == target)
        return true;
    if (!QDir().mkpath(existing.path())) {
        error = QStringLiteral("Could not create the folder of %1").arg(path);
        return false;
    }
    // QFile::link() does not replace an existing file, so the old one has to go first.
    QFile::remove(path);
    if (!QFile::link(target, path)) {
        error = QStringLiteral("Could not link %1 to %2").arg(path, target);
        return false;
    }
    return true;
}
