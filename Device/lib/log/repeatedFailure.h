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
// summarised at most once an hour while it lasts ("<kind> - 3,600 more times in
// the last hour") and logged when it ends ("<kind> - back after 12 s").
// Any thread may report; the lines go through the owner's component (or a sink
// of the owner's, for an owner that writes to standard output).
class repeatedFailure
{
public:
    // Milliseconds of a monotonic clock; a test gives a clock of its own.
    using clock = std::function<qint64()>;
    using sink = std::function<void(const QString &line, int level, int severity)>;

    explicit repeatedFailure(debugComponent *log, clock now = clock());
    explicit repeatedFailure(sink out, clock now = clock());

    // One failed attempt. Another text (another cause) is logged at once.
    // True when this attempt started the failure (its line was written), so the
    // caller may add what it knows of the cause once, not at every attempt.
    bool failed(const QString &text, int level = -1, int severity = debugMessage::warning);
    // The same, where the first line names the attempt ("Action 7 failed") but
    // attempts of one cause share `kind`, the text of the summary and end lines.
    bool failed(const QString &kind, const QString &firstLine, int level, int severity = debugMessage::warning);
    // One attempt that worked: ends a failure that was going on (see settleMs).
    void succeeded();
    // For a fault that comes and goes (a sensor failing one read in ten): a
    // failure ends only once attempts have worked for `ms` without another
    // failure, so each flicker is counted instead of making two lines.
    void setSettle(qint64 ms);
    bool failing() const;

    // The clock of every helper made without one, from now on. Only a test sets it
    // (to fake hours), before it makes what it tests; nullptr goes back to the system's.
    static void useClock(clock now);

    static constexpr qint64 summaryIntervalMs = 3600 * 1000;

private:
    sink m_out;
    clock m_now;
    mutable QMutex m_lock;
    QString m_kind;
    int m_level = -1;
    int m_severity = debugMessage::warning;
    qint64 m_since = 0;
    qint64 m_lastLine = 0;
    qint64 m_unlogged = 0;
    qint64 m_settleMs = 0;
    // When the attempts began to work again; -1 while they fail.
    qint64 m_workingSince = -1;
};

#endif
