#ifndef SERVICELOCK_H
#define SERVICELOCK_H

#include <QByteArray>
#include <QObject>
#include <QThreadPool>

#include <functional>

class debugComponent;
class QTimer;

// Whether the Service tab is open: locked until the installer's PIN is typed,
// and locked again after a while without a touch. Wrong PINs make the keypad
// wait, longer with every further one, so that guessing a PIN takes months.
// The PIN is checked on a thread of its own (the hash costs tens of
// milliseconds on the board); the outcome comes back on this object's thread.
class serviceLock : public QObject
{
    Q_OBJECT
public:
    // Milliseconds of a monotonic clock; a test gives a clock of its own.
    using clock = std::function<qint64()>;

    // Wrong PINs before the keypad waits, the first wait, and the longest.
    static constexpr int freeTries = 3;
    static constexpr qint64 firstWaitMs = 30 * 1000;
    static constexpr qint64 longestWaitMs = 15 * 60 * 1000;
    // After this long without a wrong PIN the count starts again.
    static constexpr qint64 forgetAfterMs = 3600 * 1000;

    // `hash` as servicePin checks it; a malformed one keeps the tab locked for good.
    serviceLock(
        const QByteArray &hash, int idleMs, debugComponent *log, QObject *parent = nullptr, clock now = clock());
    ~serviceLock() override;

    bool isLocked() const { return m_locked; }
    // A PIN is being checked: the keypad takes no other meanwhile.
    bool isChecking() const { return m_checking; }
    // How long the keypad still waits after wrong PINs; 0 when it takes one now.
    qint64 waitMs() const;
    // The hash cannot be used: the tab never opens.
    bool isBroken() const { return m_broken; }

public Q_SLOTS:
    void tryPin(const QByteArray &pin);
    // A touch on the open tab: the idle time starts again.
    void touched();
    void lock();

Q_SIGNALS:
    void lockedChanged(bool locked);
    // A wrong PIN; the keypad waits `waitMs` before the next (0: at once).
    void refused(qint64 waitMs);

private:
    void checked(bool right);

    const QByteArray m_hash;
    debugComponent *m_log;
    clock m_now;
    QTimer *m_idle;
    bool m_broken;
    bool m_locked = true;
    bool m_checking = false;
    int m_wrong = 0;
    qint64 m_lastWrong = 0;
    qint64 m_waitUntil = 0;
    // Last, so that it is destroyed first: it waits for a check still running.
    QThreadPool m_checker;
};

#endif
