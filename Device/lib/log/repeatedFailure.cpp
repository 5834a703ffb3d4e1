/*
 * Turns a run of failed and successful attempts into a few log lines. A non-empty m_kind marks a
 * failure as going on: failed() sets it, and succeeded() clears it once attempts have worked for
 * the settle time. Both decide under m_lock but call the sink after releasing it, so a sink may
 * call back into the same object without deadlock.
 */
#include "repeatedFailure.h"

#include <QLocale>
#include <QMutexLocker>

#include "debugComponent.h"
#include "monotonicClock.h"

namespace
{

QMutex clockLock;
repeatedFailure::clock &sharedClock()
{
    static repeatedFailure::clock shared;
    return shared;
}

qint64 defaultNow()
{
    // Copied under the lock but called outside it, so a slow clock does not hold up useClock().
    repeatedFailure::clock now;
    {
        QMutexLocker lock(&clockLock);
        now = sharedClock();
    }
    return now ? now() : monotonicClock::ms();
}

// "3,600": a count that is read at a glance.
QString count(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

} // namespace

repeatedFailure::repeatedFailure(debugComponent *log, clock now)
    : repeatedFailure(sink([log](const QString &line, int level, int severity) {
          if (log)
              log->log(line, level, severity);
      }),
          std::move(now))
{
}

repeatedFailure::repeatedFailure(sink out, clock now)
    : m_out(std::move(out)), m_now(now ? std::move(now) : clock(defaultNow))
{
}

void repeatedFailure::useClock(clock now)
{
    QMutexLocker lock(&clockLock);
    sharedClock() = std::move(now);
}

bool repeatedFailure::failed(const QString &text, int level, int severity)
{
    return failed(text, text, level, severity);
}

bool repeatedFailure::failed(const QString &kind, const QString &firstLine, int level, int severity)
{
    QString line;
    bool started = false;
    {
        QMutexLocker lock(&m_lock);
        const qint64 now = m_now();
        m_workingSince = -1;
        if (m_kind != kind) {
            // A change of cause keeps the start time: if A fails at 0 ms, B at 5000 and attempts
            // work from 12000, the end line reads "B - back after 12 s".
            if (m_kind.isEmpty())
                m_since = now;
            m_kind = kind;
            m_level = level;
            m_severity = severity;
            m_lastLine = now;
            m_unlogged = 0;
            line = firstLine;
            started = true;
        } else if (++m_unlogged > 0 && now - m_lastLine >= summaryIntervalMs) {
            // Only a failing attempt can write the summary; no timer does. With one failure a
            // second after a first line at 0 ms, the attempt at 3,600,000 ms is the 3,600th repeat
            // and writes it.
            line = QStringLiteral("%1 - %2 more times in the last hour").arg(kind, count(m_unlogged));
            m_lastLine = now;
            m_unlogged = 0;
        }
    }
    if (!line.isEmpty() && m_out)
        m_out(line, level, severity);
    return started;
}

void repeatedFailure::succeeded()
{
    QString line;
    int level = -1;
    {
        QMutexLocker lock(&m_lock);
        if (m_kind.isEmpty())
            return;
        const qint64 now = m_now();
        if (m_workingSince < 0)
            m_workingSince = now;
        // With a settle time of 0 the first success already gets past this test.
        if (now - m_workingSince < m_settleMs)
            return;
        line = QStringLiteral("%1 - back after %2 s")
                   .arg(m_kind, QString::number((m_workingSince - m_since + 500) / 1000));
        m_workingSince = -1;
        level = m_level;
        m_kind.clear();
        m_unlogged = 0;
    }
    if (m_out)
        m_out(line, level, debugMessage::fromLevel);
}

void repeatedFailure::setSettle(qint64 ms)
{
    QMutexLocker lock(&m_lock);
    m_settleMs = ms;
}

bool repeatedFailure::failing() const
{
    QMutexLocker lock(&m_lock);
    return !m_kind.isEmpty();
}
