#ifndef SERVICEPAGE_H
#define SERVICEPAGE_H

#include <QByteArray>
#include <QWidget>

class debugComponent;
class pinPad;
class serviceLock;
class QStackedLayout;
class QTabWidget;
class QTimer;

// The installer's page: one tab per instrument service panel, in the order the
// instruments were added. The panels refresh themselves. With an installer PIN
// the panels stay hidden behind a keypad until it is typed, and go again after
// a while without a touch; hidden, a panel acts on nothing (the valve's manual
// test ends when its panel leaves the screen).
class servicePage : public QWidget
{
    Q_OBJECT
public:
    explicit servicePage(QWidget *parent = nullptr);

    void addPanel(QWidget *panel, const QString &name);
    QTabWidget *panels() const { return m_panels; }

    // Locks the page behind the PIN whose crypt(3) hash is `hash`; `idleMs`
    // without a touch on the open page locks it again.
    void protect(const QByteArray &hash, int idleMs, debugComponent *log);
    bool isLocked() const;

    // A panel shown as the first tab, "Clock", while `shown`.
    void setClockPanel(QWidget *panel);
    void showClockPanel(bool shown);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showLocked(bool locked);
    void refused(qint64 waitMs);
    void showWait();

    QStackedLayout *m_stack;
    QTabWidget *m_panels;
    pinPad *m_pad = nullptr;
    serviceLock *m_lock = nullptr;
    QTimer *m_waitShown = nullptr;
    QWidget *m_clockPanel = nullptr;
};

#endif
