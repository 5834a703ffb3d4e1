/*
 * Drops messages the filter refuses, stamps the rest with the clock's time rather than their own
 * timestamp, and appends each to the file named for that same reading, so a line cannot land in
 * another day's file.
 */
#include "fileDebugClient.h"

#include <QFile>
#include <QLocale>

#include <cstdio>

fileDebugClient::fileDebugClient(const QString &path, QObject *parent)
    : debugClient(parent), m_path(path), m_now([] { return QDateTime::currentDateTimeUtc(); })
{
}

void fileDebugClient::setClock(clock now)
{
    // log() may be calling the old clock on another thread.
    QMutexLocker lock(&clientLock);
    m_now = std::move(now);
}

QString fileDebugClient::fileName(const QDateTime &utc) const
{
    return m_path + QLocale::system().toString(utc, QStringLiteral("dd_MMM_yy")) + QStringLiteral(".log");
}

void fileDebugClient::log(debugMessage message)
{
    if (!outputRequired(message))
        return;

    // One open-write-close per message under the lock: lines never interleave,
    // and another program may rotate or remove the file between messages.
    QMutexLocker lock(&clientLock);
    const QDateTime now = m_now();
    const QString name = fileName(now);
    QFile file(name);
    // Append mode creates a missing file. On failure this message is lost, and the next one tries
    // afresh.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::printf("Could not append to \"%s\"\n", name.toLatin1().constData());
        std::fflush(stdout);
        return;
    }

    // All five values go into one arg() call, so a %1 inside the message text is left alone.
    const QString line = QStringLiteral("%1 %2[%3]:%4 %5\n")
                             .arg(QLocale::system().toString(now, QStringLiteral("MMM dd hh:mm:ss")),
                                 QString(message.componentName).replace(QLatin1Char(' '), QLatin1Char('_')),
                                 message.UUID.toString().right(6), QString::number(message.level), message.debugData);
    file.write(line.toLatin1());
    file.close();
}
