#ifndef STOPWATCH_H
#define STOPWATCH_H

#include <QtGlobal>

#include <functional>

// A deadline on an injected clock: running from start() until the period has
// passed. The logic asks it at each cycle, so a test's clock decides the exact
// cycle at which it expires.
class stopwatch
{
public:
    explicit stopwatch(std::function<qint64()> clock);

    // Runs `periodMs` from now, from its full period again when already
    // running; a period of 0 or less means no delay, so it does not run.
    void start(qint64 periodMs);
    bool isRunning() const;

private:
    std::function<qint64()> m_clock;
    qint64 m_deadline;
};

#endif
