#include "mqttConnectionLog.h"

#include <QMutexLocker>

#include "debugComponent.h"

mqttConnectionLog::mqttConnectionLog(debugComponent *log, const QString &host, int port)
    : m_log(log), m_broker(QStringLiteral("%1 port %2").arg(host).arg(port)), m_failure(log)
{
}

void mqttConnectionLog::attemptFailed(const QString &reason)
{
    // Attempts fail for changing reasons (refused, then lost at once, then refused):
    // all of them are one failure of this broker.
    m_failure.failed(QStringLiteral("No connection to MQTT broker ") + m_broker,
        QStringLiteral("Cannot connect to MQTT broker %1: %2; retrying").arg(m_broker, reason), -1);
}

void mqttConnectionLog::refused(const QString &reason)
{
    m_failure.failed(QStringLiteral("No connection to MQTT broker ") + m_broker,
        QStringLiteral("MQTT broker refused the connection: ") + reason, -1);
}

void mqttConnectionLog::lost(const QString &reason)
{
    m_failure.failed(QStringLiteral("No connection to MQTT broker ") + m_broker,
        QStringLiteral("Lost connection to MQTT broker: %1; reconnecting").arg(reason), -1);
}

void mqttConnectionLog::connected()
{
    // During a failure the line that ends it says so, once the connection holds.
    m_log->log(QStringLiteral("Connected to MQTT broker ") + m_broker, m_failure.failing() ? 2 : -1);
}

void mqttConnectionLog::held()
{
    m_failure.succeeded();
    QMutexLocker lock(&m_lock);
    m_libraryLines.clear();
}

void mqttConnectionLog::libraryLine(const QString &text)
{
    const QString line = QStringLiteral("MQTT library: ") + text;
    {
        QMutexLocker lock(&m_lock);
        if (m_libraryLines.contains(line))
            return;
        // Bounded: a library that made up texts without end is told of a few.
        if (m_libraryLines.size() >= 16)
            return;
        m_libraryLines.insert(line);
    }
    m_log->log(line, -1, debugMessage::warning);
}
