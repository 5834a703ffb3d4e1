#ifndef REPEATEDFAILURE_H
#define REPEATEDFAILURE_H

#include <QMutex>
#include <QString>

#include <functional>

#include "debugMessage.h"

class debugComponent;

// A failure that repeats for as long as its cause lasts (a missing bus, an
// unreadable file, a server that refuses) would otherwise write a line at every
// attempt, for weeks, onto the board's SD card. It is logged when it starts,
// summarised at most once an hour while it lasts ("<text> - 3,600 more times in
// the last hour") and logged when it ends ("<text> - back after 12 s").
// Any thread may report; the lines go through the owner's component.
class repeatedFailure
{
public:
    // Milliseconds of a monotonic clock; a test gives a clock of its own.
    using clock = std::function<qint64()>;

    explicit repeatedFailure(debugComponent *log, clock now = clock());

    // One failed attempt. A new text (another cause) is logged at once.
    void failed(const QString &text, int level = -1, int severity = debugMessage::warning);
    // One attempt that worked: ends a failure that was going on.
    void succeeded();
    bool failing() const;

    static constexpr qint64 summaryIntervalMs = 3600 * 1000;

private:
    debugComponent *m_log;
    clock m_now;
    mutable QMutex m_lock;
    QString m_text;
    int m_level = -1;
    int m_severity = debugMessage::warning;
    qint64 m_since = 0;
    qint64 m_lastLine = 0;
    qint64 m_unlogged = 0;
};

#endif
