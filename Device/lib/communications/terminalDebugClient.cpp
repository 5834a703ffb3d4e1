#include "terminalDebugClient.h"

#include <QDateTime>

#include <cstdio>

terminalDebugClient::terminalDebugClient(QObject *parent) : debugClient(parent)
{
}

void terminalDebugClient::log(debugMessage message)
{
    if (!outputRequired(message))
        return;

    static const char *const colours[] = {"\033[36m", "\033[35m", "\033[34m", "\033[32m", "\033[02m"};
    const char *colour = colours[message.level < 4 ? message.level : 4];
    const QByteArray time = QDateTime::currentDateTimeUtc().toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1();

    // Colour and line leave as one write so that threads never interleave them.
    QMutexLocker lock(&clientLock);
    std::fprintf(stdout, "%s%s : Level%i - %s - %s\n", colour, time.constData(), static_cast<int>(message.level),
                 message.componentName.toLatin1().constData(), message.debugData.toLatin1().constData());
    std::fflush(stdout);
}
