#ifndef VALVE_H
#define VALVE_H

#include <QDomElement>
#include <QList>
#include <QString>

#include "datastoreElementType.h"
#include "instrument.h"

class datastore;
class interface;
class valvePanel;
class QThread;
class QTimer;

// The motorised three-port valve: two motor outputs (mid and full) written as
// demand keys from the thermostats and schedules, or from the panel's selector
// while the panel is on screen (manual test).
class valve : public instrument
{
    Q_OBJECT
public:
    valve(datastore *centralDataStore, QList<interface *> *ifList, QThread *parent = nullptr);

    void configureInstrument(QDomElement element) override;

public Q_SLOTS:
    void start() override;
    void takeSample();

private Q_SLOTS:
    void updateData(datastoreElementType data);

private:
    void setOutput(bool heat, bool tank, bool force);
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
};

#endif
