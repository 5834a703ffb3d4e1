#ifndef SCREENDIMMER_H
#define SCREENDIMMER_H

#include <QObject>
#include <QString>

class debugComponent;
class QEvent;
class QTimer;

// Dims the touch screen's backlight after a while without a touch, and brings it
// back at the next one. The touch that wakes the screen only wakes it: it does
// not also press whatever button lies under the finger. Without a backlight
// (a PC, the virtual house) it dims nothing but still follows the touches.
class screenDimmer : public QObject
{
    Q_OBJECT
public:
    // The first backlight under /sys/class/backlight (below HESTAVAR_SYSROOT).
    explicit screenDimmer(debugComponent *log, QObject *parent = nullptr);

    // `afterMs` <= 0 leaves the screen always bright. `dimPercent` of the
    // backlight's maximum while dimmed.
    void start(int afterMs, int dimPercent = 10);
    bool isDimmed() const { return m_dimmed; }
    QString backlight() const { return m_backlight; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dim();
    void wake();
    bool writeBrightness(int value);

    debugComponent *m_log;
    QTimer *m_timer;
    QString m_backlight;
    int m_bright;
    int m_dimmedValue;
    bool m_dimmed;
    // Swallowing the waking press, then its release and any move in between.
    bool m_swallowing;
    const QEvent *m_swallowedRelease;
};

#endif
