/*
 * Answers where files and commands live by reading an environment variable at each call and
 * falling back to a default.
 */
#include "platform.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>

namespace platform
{

QString path(const QString &fixedPath)
{
    // Nothing is put between the two parts, so `fixedPath` needs its leading slash.
    return QString::fromLocal8Bit(qgetenv("HESTAVAR_SYSROOT")) + fixedPath;
}

QString powerOffCommand()
{
    // A variable that is set but empty counts as set here and gives an empty command.
    if (qEnvironmentVariableIsSet("HESTAVAR_POWEROFF_CMD"))
        return QString::fromLocal8Bit(qgetenv("HESTAVAR_POWEROFF_CMD"));
    return QStringLiteral("systemctl poweroff");
}

QString timedatectlProgram()
{
    const QString program = qEnvironmentVariable("HESTAVAR_TIMEDATECTL");
    return program.isEmpty() ? QStringLiteral("timedatectl") : program;
}

QString stateDirectory()
{
    const QString configured = QString::fromLocal8Bit(qgetenv("HESTAVAR_STATE_DIR"));
    return configured.isEmpty() ? QStringLiteral("/var/lib/hestavar") : configured;
}

QString moduleDirectory()
{
    const QString configured = QString::fromLocal8Bit(qgetenv("HESTAVAR_MODULE_DIR"));
    if (!configured.isEmpty())
        return configured;
    // cleanPath() resolves the "..", so "/usr/bin/../lib/hestavar" becomes "/usr/lib/hestavar".
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/hestavar"));
}

} // namespace platform
