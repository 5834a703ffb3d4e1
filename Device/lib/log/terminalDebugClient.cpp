#include "terminalDebugClient.h"

#include <QDateTime>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

terminalDebugClient::terminalDebugClient(QObject *parent) : debugClient(parent), journal(stdoutIsJournal()) { }

bool terminalDebugClient::stdoutIsJournal()
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const int colon = stream.indexOf(':');
    if (colon <= 0)
        return false;
    bool devOk = false;
    bool inoOk = false;
    const qulonglong dev = stream.left(colon).toULongLong(&devOk);
    const qulonglong ino = stream.mid(colon + 1).toULongLong(&inoOk);
    struct stat st;
    if (!devOk || !inoOk || ::fstat(STDOUT_FILENO, &st) != 0)
        return false;
    return qulonglong(st.st_dev) == dev && qulonglong(st.st_ino) == ino;
}

void terminalDebugClient::log(debugMessage message)
{
    const bool failure = message.effectiveSeverity() <= debugMessage::warning;
    if (!outputRequired(message) && !(journal && failure))
        return;

    // Colour and line leave as one write so that threads never interleave them,
    // and the time is read under the lock so that printed times never run backwards.
    QMutexLocker lock(&clientLock);
    const QByteArray line = journal ? journalLine(message) : terminalLine(message);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

QByteArray terminalDebugClient::terminalLine(const debugMessage &message) const
{
    static const char *const colours[] = { "\033[36m", "\033[35m", "\033[34m", "\033[32m", "\033[02m" };
    QByteArray line(colours[message.level < 4 ? message.level : 4]);
    line += QDateTime::currentDateTimeUtc().toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1();
    line += " : Level" + QByteArray::number(static_cast<int>(message.level)) + " - ";
    // Built as bytes rather than through "%s", so that a NUL in a process's output
    // does not cut the rest of the line off.
    line += message.componentName.toLatin1() + " - " + message.debugData.toLatin1() + '\n';
    return line;
}

QByteArray terminalDebugClient::journalLine(const debugMessage &message)
{
    // "<N>" is the priority prefix the journal reads from a service's output.
    QByteArray text = message.componentName.toLatin1() + " - " + message.debugData.toLatin1();
    text.replace('\\', "\\\\");
    text.replace('\n', "\\n");
    return '<' + QByteArray::number(message.effectiveSeverity()) + ">Level"
        + QByteArray::number(static_cast<int>(message.level)) + " - " + text + '\n';
}
