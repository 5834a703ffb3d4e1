/*
 * Holds the service panels as tabs and, once protect() has been called, stacks a keypad with them
 * so that one of the two shows. A PIN from the keypad goes to the serviceLock, whose lockedChanged
 * picks the widget to show and whose refused drives the message and the countdown. While the page
 * is open, an event filter on the whole application passes touches on to the lock, which restarts
 * its idle time.
 */
#include "servicePage.h"

#include <QApplication>
#include <QEvent>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTimer>

#include "pinPad.h"
#include "serviceLock.h"

servicePage::servicePage(QWidget *parent)
    : QWidget(parent), m_stack(new QStackedLayout(this)), m_panels(new QTabWidget())
{
    m_panels->setObjectName(QStringLiteral("servicePanels"));
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_panels);
}

void servicePage::addPanel(QWidget *panel, const QString &name)
{
    m_panels->addTab(panel, name);
}

void servicePage::protect(const QByteArray &hash, int idleMs, debugComponent *log)
{
    if (m_lock)
        return;
    m_lock = new serviceLock(hash, idleMs, log, this);
    m_pad = new pinPad();
    m_waitShown = new QTimer(this);
    m_waitShown->setInterval(1000);
    m_stack->addWidget(m_pad);
    connect(m_pad, &pinPad::entered, this, [this](const QByteArray &pin) {
        // The same conditions under which tryPin() drops a PIN silently. Without this test the
        // keys would be switched off here with no answer coming to switch them on again.
        if (pin.isEmpty() || m_lock->isChecking() || m_lock->waitMs() > 0)
            return;
        m_pad->setKeysEnabled(false);
        m_pad->setMessage(QStringLiteral("Checking..."));
        m_lock->tryPin(pin);
    });
    connect(m_lock, &serviceLock::lockedChanged, this, &servicePage::showLocked);
    connect(m_lock, &serviceLock::refused, this, &servicePage::refused);
    connect(m_waitShown, &QTimer::timeout, this, &servicePage::showWait);
    // The lock starts out locked and sends no signal for it, so the keypad is brought up by hand.
    // This also enables the keys and clears the message, so the broken case has to come after it.
    showLocked(true);
    if (m_lock->isBroken()) {
        m_pad->setKeysEnabled(false);
        m_pad->setMessage(QStringLiteral("The PIN's setting is damaged: ask your installer"));
    }
}

void servicePage::setClockPanel(QWidget *panel)
{
    m_clockPanel = panel;
    m_clockPanel->setParent(this);
    m_clockPanel->hide();
}

void servicePage::showClockPanel(bool shown)
{
    if (!m_clockPanel)
        return;
    const int at = m_panels->indexOf(m_clockPanel);
    if (shown && at < 0) {
        // First and open: setting the clock is what the installer comes for.
        m_panels->insertTab(0, m_clockPanel, QStringLiteral("Clock"));
        m_panels->setCurrentIndex(0);
    } else if (!shown && at >= 0) {
        m_panels->removeTab(at);
        // removeTab() does not delete the panel; as a child of this page it stays owned while it
        // is out of the tabs.
        m_clockPanel->setParent(this);
        m_clockPanel->hide();
    }
}

bool servicePage::isLocked() const
{
    return m_lock && m_lock->isLocked();
}

void servicePage::showLocked(bool locked)
{
    m_stack->setCurrentWidget(locked ? static_cast<QWidget *>(m_pad) : m_panels);
    m_pad->setKeysEnabled(true);
    m_pad->setMessage(QString());
    // Every touch of the open page keeps it open; only then is the filter worth its cost.
    if (locked)
        qApp->removeEventFilter(this);
    else
        qApp->installEventFilter(this);
}

void servicePage::refused(qint64 waitMs)
{
    m_pad->setMessage(QStringLiteral("Wrong PIN"));
    if (waitMs <= 0) {
        m_pad->setKeysEnabled(true);
        return;
    }
    // Called once directly, because the timer's first tick comes only after a second.
    showWait();
    m_waitShown->start();
}

void servicePage::showWait()
{
    const qint64 left = m_lock->waitMs();
    if (left <= 0) {
        m_waitShown->stop();
        m_pad->setKeysEnabled(true);
        m_pad->setMessage(QStringLiteral("Wrong PIN. Try again"));
        return;
    }
    m_pad->setKeysEnabled(false);
    // Rounded up, so 29400 ms reads 30 s and the last millisecond still reads 1 s, not 0.
    m_pad->setMessage(QStringLiteral("Wrong PIN. Try again in %1 s").arg((left + 999) / 1000));
}

bool servicePage::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::TouchBegin || type == QEvent::KeyPress) {
        // The filter sees the events of the whole application, also those of objects that are not
        // widgets, so only widgets within this page count. isAncestorOf() is false for the page
        // itself, hence the separate comparison.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && (widget == this || isAncestorOf(widget)))
            m_lock->touched();
    }
    return QWidget::eventFilter(watched, event);
}
