#include "terminalDebugClient.h"

#include <QDateTime>

#include <cstdio>

terminalDebugClient::terminalDebugClient(QObject *parent) : debugClient(parent) { }

void terminalDebugClient::log(debugMessage message)
{
    if (!outputRequired(message))
        return;

    // Colour and line leave as one write so that threads never interleave them,
    // and the time is read under the lock so that printed times never run backwards.
    QMutexLocker lock(&clientLock);
    static const char *const colours[] = { "\033[36m", "\033[35m", "\033[34m", "\033[32m", "\033[02m" };
    QByteArray line(colours[message.level < 4 ? message.level : 4]);
    line += QDateTime::currentDateTimeUtc().toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1();
    line += " : Level" + QByteArray::number(static_cast<int>(message.level)) + " - ";
    // Built as bytes rather than through "%s", so that a NUL in a process's output
    // does not cut the rest of the line off.
    line += message.componentName.toLatin1() + " - " + message.debugData.toLatin1() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}
