#include "repeatedFailure.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QMutexLocker>

#include "debugComponent.h"

namespace
{

qint64 monotonicMs()
{
    static QElapsedTimer started = []() {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

// "3,600": a count that is read at a glance.
QString count(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

} // namespace

repeatedFailure::repeatedFailure(debugComponent *log, clock now) : m_log(log), m_now(now ? now : clock(monotonicMs)) { }

void repeatedFailure::failed(const QString &text, int level, int severity)
{
    QString line;
    {
        QMutexLocker lock(&m_lock);
        const qint64 now = m_now();
        if (m_text != text) {
            if (m_text.isEmpty())
                m_since = now;
            m_text = text;
            m_level = level;
            m_severity = severity;
            m_lastLine = now;
            m_unlogged = 0;
            line = text;
        } else if (++m_unlogged > 0 && now - m_lastLine >= summaryIntervalMs) {
            line = QStringLiteral("%1 - %2 more times in the last hour").arg(text, count(m_unlogged));
            m_lastLine = now;
            m_unlogged = 0;
        }
    }
    if (!line.isEmpty() && m_log)
        m_log->log(line, level, severity);
}

void repeatedFailure::succeeded()
{
    QString line;
    int level = -1;
    {
        QMutexLocker lock(&m_lock);
        if (m_text.isEmpty())
            return;
        line = QStringLiteral("%1 - back after %2 s").arg(m_text, QString::number((m_now() - m_since + 500) / 1000));
        level = m_level;
        m_text.clear();
        m_unlogged = 0;
    }
    if (m_log)
        m_log->log(line, level);
}

bool repeatedFailure::failing() const
{
    QMutexLocker lock(&m_lock);
    return !m_text.isEmpty();
}
