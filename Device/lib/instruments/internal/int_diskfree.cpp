#include "int_diskfree.h"

#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "childProcess.h"
#include "configReport.h"
#include "debugComponent.h"
#include "repeatedFailure.h"
#include "xmlConfig.h"

int_diskfree::int_diskfree(QDomElement xml, int dfTimeoutMs) : timeoutMs(dfTimeoutMs)
{
    debug->configure(QStringLiteral("Disk free"), 10102, -1);
    configure(xml);
}

void int_diskfree::configureSensor(QDomElement xml)
{
    configReport::declareKeys(xml, { QStringLiteral("filesystem") });
    for (const QDomElement &child : xmlConfig::children(xml)) {
        if (xmlConfig::tag(child) != QLatin1String("filesystem"))
            continue;
        fileSystem.append(child.text());
        fileSystemName.append(child.hasAttribute(QStringLiteral("name")) ? child.attribute(QStringLiteral("name"))
                                                                         : child.text() + QStringLiteral("Free"));
    }
}

sensorResultPacket int_diskfree::takeSample()
{
    sensorResultPacket packet;
    for (int i = 0; i < fileSystem.size(); ++i) {
        double percent = 0.0;
        if (freePercent(fileSystem.at(i), &percent))
            packet.add(storagePrepend + fileSystemName.at(i), percent);
    }
    return packet;
}

bool int_diskfree::freePercent(const QString &target, double *percent)
{
    // A path is asked of the kernel directly, which costs no process. A device
    // name means "the file system mounted from it", which only df resolves; and
    // a target the kernel cannot find goes to df too, so its failure reads as before.
    const QByteArray name = QFile::encodeName(target);
    struct stat st;
    struct statvfs fs;
    if (::stat(name.constData(), &st) == 0 && !S_ISBLK(st.st_mode) && ::statvfs(name.constData(), &fs) == 0) {
        if (fs.f_blocks == 0)
            return false;
        *percent = double(fs.f_bavail) / double(fs.f_blocks) * 100.0;
        return true;
    }
    return freePercentByDf(target, percent);
}

bool int_diskfree::freePercentByDf(const QString &target, double *percent)
{
    // Started by name with an argument list: the target never passes through a
    // shell, and after "--" a target that starts with a dash is no option.
    childProcess df;
    df.start(QStringLiteral("df"), { QStringLiteral("-P"), QStringLiteral("--"), target }, QIODevice::ReadOnly);
    if (!df.waitForFinished(timeoutMs)) {
        df.kill();
        df.waitForFinished(timeoutMs);
        return false;
    }
    repeatedFailure &failure = failuresOf(QStringLiteral("df ") + target);
    if (df.exitStatus() != QProcess::NormalExit || df.exitCode() != 0) {
        failure.failed(QStringLiteral("df finished with code %1").arg(df.exitCode()));
        return false;
    }
    failure.succeeded();

    const QByteArray output = df.readAllStandardOutput();
    const QStringList lines = QString::fromLatin1(output.constData(), output.size()).split(QLatin1Char('\n'));
    if (lines.size() < 2)
        return false;
    const QStringList fields = lines.at(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() < 4)
        return false;
    // 64-bit counts: a large disk has more 1024-byte blocks than 32 bits hold.
    bool totalOk = false;
    bool availableOk = false;
    const qlonglong total = fields.at(1).toLongLong(&totalOk);
    const qlonglong available = fields.at(3).toLongLong(&availableOk);
    // A file system without blocks (or a garbled line) has no meaningful share.
    if (!totalOk || !availableOk || total <= 0)
        return false;
    *percent = double(available) / double(total) * 100.0;
    return true;
}
