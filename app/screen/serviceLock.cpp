/*
 * Keeps the locked or open state of the Service tab and decides when a PIN may be tried. tryPin()
 * hands the PIN to a worker thread, which posts the result back so that checked() changes the
 * state on this object's own thread. A right PIN opens the lock and starts the idle timer, which
 * touched() restarts and whose end locks again; a wrong one raises the count that sets the next
 * wait.
 */
#include "serviceLock.h"
#include "monotonicClock.h"

#include <QTimer>

#include "debugComponent.h"
#include "debugMessage.h"
#include "servicePin.h"

serviceLock::serviceLock(const QByteArray &hash, int idleMs, debugComponent *log, QObject *parent, clock now)
    : QObject(parent),
      m_hash(hash),
      m_log(log),
      m_now(now ? std::move(now) : clock(monotonicClock::ms)),
      m_idle(new QTimer(this)),
      m_broken(!servicePin::hashProblem(hash).isEmpty())
{
    m_idle->setSingleShot(true);
    m_idle->setInterval(idleMs);
    connect(m_idle, &QTimer::timeout, this, [this, idleMs]() {
        lock();
        if (m_log)
            m_log->log(QStringLiteral("Service tab locked after %1 s without a touch").arg((idleMs + 500) / 1000), 1);
    });
    m_checker.setMaxThreadCount(1);
    if (m_broken && m_log)
        m_log->log(QStringLiteral("Service PIN not usable (%1): the Service tab stays locked")
                       .arg(servicePin::hashProblem(hash)),
            0, debugMessage::error);
}

serviceLock::~serviceLock()
{
    m_checker.waitForDone();
}

qint64 serviceLock::waitMs() const
{
    return qMax<qint64>(0, m_waitUntil - m_now());
}

void serviceLock::tryPin(const QByteArray &pin)
{
    // A PIN given while the tab is open, a check runs or the keypad waits is dropped without a
    // signal, so a caller that expects an answer must test for these first.
    if (!m_locked || m_checking || waitMs() > 0)
        return;
    m_checking = true;
    const QByteArray hash = m_hash;
    m_checker.start([this, hash, pin]() {
        const bool right = servicePin::matches(hash, pin);
        // The destructor waits for this task, so the lock is still there; a
        // queued call it has not run yet is dropped with it.
        QMetaObject::invokeMethod(this, [this, right]() { checked(right); }, Qt::QueuedConnection);
    });
}

void serviceLock::checked(bool right)
{
    // Cleared before any signal goes out, so a receiver does not find the lock still checking.
    m_checking = false;
    const qint64 now = m_now();
    if (right) {
        if (m_log)
            m_log->log(m_wrong > 0 ? QStringLiteral("Service tab unlocked after %1 wrong PINs").arg(m_wrong)
                                   : QStringLiteral("Service tab unlocked"),
                1);
        m_wrong = 0;
        m_waitUntil = 0;
        m_locked = false;
        m_idle->start();
        Q_EMIT lockedChanged(false);
        return;
    }
    if (m_wrong > 0 && now - m_lastWrong > forgetAfterMs)
        m_wrong = 0;
    ++m_wrong;
    m_lastWrong = now;
    qint64 wait = 0;
    if (m_wrong >= freeTries) {
        // The third wrong PIN waits 30 s, the fourth 60 s, the fifth 120 s; the eighth would give
        // 960 s and is cut to 900 s. The shift stops at 10 so that a growing count cannot overflow
        // it.
        wait = firstWaitMs << qMin(m_wrong - freeTries, 10);
        wait = qMin(wait, longestWaitMs);
        m_waitUntil = now + wait;
    }
    // Never the PIN: only that it was wrong, once, and then how often when the keypad waits.
    if (m_log && m_wrong == 1)
        m_log->log(QStringLiteral("Wrong service PIN entered"), 0, debugMessage::warning);
    else if (m_log && wait > 0)
        m_log->log(QStringLiteral("Wrong service PIN entered %1 times in a row: the keypad waits %2 s")
                       .arg(m_wrong)
                       .arg(wait / 1000),
            0, debugMessage::warning);
    Q_EMIT refused(wait);
}

void serviceLock::touched()
{
    // Starting a running timer begins its interval again; while locked it has to stay stopped.
    if (!m_locked)
        m_idle->start();
}

void serviceLock::lock()
{
    m_idle->stop();
    if (m_locked)
        return;
    m_locked = true;
    Q_EMIT lockedChanged(true);
}
