#ifndef VALVE_H
#define VALVE_H

#include <QDomElement>
#include <QStringList>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "datastore.h"
#include "datastoreElementType.h"
#include "instrument.h"

class interface;
class protectionFlag;
class valvePanel;
class QThread;
class QTimer;

// The motorised three-port valve: two motor outputs (mid and full) written as
// demand keys from the thermostats and schedules, or from the panel's selector
// while the panel is on screen and touched within the manual timeout (manual
// test). Frost protection counts as heating wanted; the weekly exercise moves
// it to the hot-water end and back.
class valve : public instrument
{
    Q_OBJECT
public:
    static const int defaultManualTimeoutMs = 600000;
    static const int exerciseTravelMs = 30000;

    // `clock` gives monotonic milliseconds; tests pass their own.
    valve(datastore *centralDataStore, QList<interface *> *ifList, QThread *parent = nullptr,
        std::function<qint64()> clock = &datastore::monotonicMs);
    ~valve() override;

    void configureInstrument(QDomElement element) override;
    QStringList configKeys() const override;

public Q_SLOTS:
    void start() override;
    void takeSample();

private Q_SLOTS:
    void updateData(datastoreElementType data);
    void panelTouched();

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
    valvePanel *panel;
    std::function<qint64()> m_clock;
    int m_manualTimeout;
    // The panel's last touch; -1 before the first.
    qint64 m_lastTouch;
    qint64 m_exerciseSince;
    std::unique_ptr<protectionFlag> m_manual;
};

#endif
