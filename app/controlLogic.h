#ifndef CONTROLLOGIC_H
#define CONTROLLOGIC_H

#include <QDomElement>
#include <QList>
#include <QString>

#include "instrument.h"

class datastore;
class interface;
class timer;
class QThread;
class QTimer;

// Boiler and pump commands from the thermostats, the two schedules and the
// thermostat override: the pump starts at once, the boiler after a start-up
// delay; when demand ends the boiler stops at once and the pump runs on.
class controlLogic : public instrument
{
    Q_OBJECT
public:
    controlLogic(
        datastore *centralDataStore, QList<interface *> *ifList, timer *water, timer *heat, QThread *parent = nullptr);

    void configureInstrument(QDomElement element) override;

public Q_SLOTS:
    void start() override;
    void takeSample();

private:
    bool m_lastBoiler;
    timer *m_water;
    timer *m_heat;
    QString heatstat;
    QString tankstat;
    QString pumpOutput;
    QString boilerOutput;
    QTimer *sampleTimer;
    int m_sampleInterval;
    // Stopwatches only: nothing is connected to their timeout, their running
    // state is what the cycle tests.
    QTimer *startupTimer;
    int m_startupPeriod;
    QTimer *shutdownTimer;
    int m_shutdownPeriod;
};

#endif
