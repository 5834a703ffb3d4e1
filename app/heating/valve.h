#ifndef VALVE_H
#define VALVE_H

#include <QDomElement>
#include <QStringList>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

#include "datastore.h"
#include "datastoreElementType.h"
#include "instrument.h"
#include "monotonicClock.h"

class interface;
class protectionFlag;
class QThread;
class QTimer;

// The motorised three-port valve: two motor outputs (mid and full) written as
// demand keys from the thermostats and schedules, or from the panel's selector
// while the panel is on screen and touched within the manual timeout (manual
// test). The panel is a widget of the screen's, attached by the assembler; the
// valve knows only what it reports. Frost protection counts as heating wanted; the weekly exercise moves
// it to the hot-water end and back.
class valve : public instrument
{
    Q_OBJECT
public:
    static const int defaultManualTimeoutMs = 600000;
    static const int exerciseTravelMs = 30000;

    // `clock` gives monotonic milliseconds; tests pass their own.
    valve(datastore *centralDataStore, QList<interface *> *ifList, QThread *parent = nullptr,
        std::function<qint64()> clock = &monotonicClock::ms);
    ~valve() override;

    void configureInstrument(QDomElement element) override;
    QStringList configKeys() const override;

    // Called from the panel's thread: whether the panel is on screen, and its
    // choice (1 heating, 2 hot water, 3 both).
    void setPanelOnScreen(bool onScreen) { m_panelOnScreen.store(onScreen); }
    void setManualChoice(int choice) { m_manualChoice.store(choice); }

public Q_SLOTS:
    void start() override;
    void takeSample();
    // A touch on the panel, a new choice, or the panel coming on screen.
    void panelTouched();

Q_SIGNALS:
    // The manual test's status line for the panel.
    void manualStatus(const QString &text);

private Q_SLOTS:
    void updateData(datastoreElementType data);

private:
    // Whether the manual test holds the valve now; logs and shows its end.
    bool manualActive();
    // What the thermostats, the override, the exercise and the schedules ask
    // for; the one decision of both the cycle and a thermostat's change notice.
    void applyDemand();
    bool overrideOn() const;
    void setOutput(bool heat, bool tank, bool force);
    void drive(bool mid, bool full);
    // The value under `key`, found in any letter case; invalid when there is none.
    QVariant value(const QString &key) const;

    QString heatStat;
    bool lastHeat;
    bool heatState;
    QString tankStat;
    bool lastTank;
    bool tankState;
    // Formed in start from the cards and channels.
    QString midOutput;
    QString fullOutput;
    QString midCurrent;
    QString fullCurrent;
    QString midCard;
    int midChannel;
    QString fullCard;
    int fullChannel;
    QString heatTimer;
    QString tankTimer;
    QTimer *sampleTimer;
    int m_sampleInterval;
    std::atomic<bool> m_panelOnScreen;
    std::atomic<int> m_manualChoice;
    std::function<qint64()> m_clock;
    int m_manualTimeout;
    // The panel's last touch; -1 before the first.
    qint64 m_lastTouch;
    qint64 m_exerciseSince;
    std::unique_ptr<protectionFlag> m_manual;
};

#endif
