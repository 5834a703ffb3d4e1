#ifndef CLOCKWATCH_H
#define CLOCKWATCH_H

#include <QObject>

#include <functional>

#include "scheduleOptions.h"

class datastore;
class debugComponent;
class QTimer;

// The schedules are only as right as the system clock, and a board without a
// real-time clock starts on a wrong one until NTP or a hand setting sets it.
// Logs when the clock jumps by more than five minutes. A clock that reads
// earlier than the release was made is surely wrong: while it does, the notice
// "Clock not set: ..." stands (the alarm ClockUnsynchronised), saying what the
// programmes do meanwhile. The kernel's "not synchronised" flag is no such
// sign: it stays set on every board without NTP, even after a hand setting.
class clockWatch : public QObject
{
    Q_OBJECT
public:
    using msClock = std::function<qint64()>;

    // The defaults read the real clocks and take the release's date as the floor.
    clockWatch(datastore *store, debugComponent *log, QObject *parent = nullptr, msClock wall = nullptr,
        msClock monotonic = nullptr, qint64 trustFromMs = -1);

    // What the programmes do while the clock is not trusted, for the notice.
    void setUnsyncedMode(unsyncedMode mode) { m_mode = mode; }

    void start(int intervalMs = 10000);

public Q_SLOTS:
    void check();

Q_SIGNALS:
    // The wall clock moved by `ms` more than the monotonic clock did.
    void jumped(qint64 ms);

private:
    datastore *m_store;
    debugComponent *m_log;
    msClock m_wall;
    msClock m_monotonic;
    qint64 m_trustFrom;
    unsyncedMode m_mode = unsyncedMode::on;
    QTimer *m_timer;
    qint64 m_lastWall;
    qint64 m_lastMonotonic;
    int m_trusted; // -1 not yet checked, else the last state
};

#endif
