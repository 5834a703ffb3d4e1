#include "platform.h"

#include <QByteArray>

namespace platform
{

QString path(const QString &fixedPath)
{
    return QString::fromLocal8Bit(qgetenv("HESTAVAR_SYSROOT")) + fixedPath;
}

QString powerOffCommand()
{
    if (qEnvironmentVariableIsSet("HESTAVAR_POWEROFF_CMD"))
        return QString::fromLocal8Bit(qgetenv("HESTAVAR_POWEROFF_CMD"));
    return QStringLiteral("sudo shutdown -hP now");
}

QString stateDirectory()
{
    const QString configured = QString::fromLocal8Bit(qgetenv("HESTAVAR_STATE_DIR"));
    return configured.isEmpty() ? QStringLiteral("/var/lib/hestavar") : configured;
}

} // namespace platform
