#ifndef UPLOADBACKOFF_H
#define UPLOADBACKOFF_H

#include <QtGlobal>

#include <functional>

// How long a refusing or overloaded server is left alone: one minute after the
// first failure, doubling with each further one up to an hour, until an answer
// is taken again.
class uploadBackoff
{
public:
    static constexpr qint64 firstDelayMs = 60 * 1000;
    static constexpr qint64 longestDelayMs = 3600 * 1000;

    // `clock` gives monotonic milliseconds.
    explicit uploadBackoff(std::function<qint64()> clock);

    void failed();
    void succeeded();
    // True while the server is to be left alone.
    bool waiting() const;
    // The pause the last failure set; 0 when none is running.
    qint64 delayMs() const { return delay; }

private:
    std::function<qint64()> now;
    qint64 delay = 0;
    qint64 until = 0;
};

#endif
