#ifndef CLOCKWATCH_H
#define CLOCKWATCH_H

#include <QObject>

#include <functional>

class datastore;
class debugComponent;
class QTimer;

// The schedules are only as right as the system clock, and a board without a
// real-time clock starts on a wrong one until NTP sets it. Logs when the clock
// jumps by more than five minutes, and while it is not synchronised keeps the
// alarm "Clock not synchronised" up, so the screen and telemetry show it.
class clockWatch : public QObject
{
    Q_OBJECT
public:
    using msClock = std::function<qint64()>;
    using syncProbe = std::function<bool()>;

    // The defaults read the real clocks and the kernel's synchronisation state.
    clockWatch(datastore *store, debugComponent *log, QObject *parent = nullptr, msClock wall = nullptr,
        msClock monotonic = nullptr, syncProbe synchronised = nullptr);

    void start(int intervalMs = 10000);

public Q_SLOTS:
    void check();

private:
    datastore *m_store;
    debugComponent *m_log;
    msClock m_wall;
    msClock m_monotonic;
    syncProbe m_synchronised;
    QTimer *m_timer;
    qint64 m_lastWall;
    qint64 m_lastMonotonic;
    int m_syncKnown; // -1 not yet checked, else the last state
};

#endif
