#ifndef INTERNALINST_H
#define INTERNALINST_H

#include <QList>

#include "instrument.h"

class int_sensor;
class QTimer;

// Measures the controller computer itself through a list of small sensors,
// one per sensor element, and publishes their readings as they name them.
class internalInst : public instrument
{
    Q_OBJECT
public:
    internalInst(datastore *centralDataStore, QList<interface *> *ifList, QObject *parent = nullptr);
    ~internalInst() override;

    void configureInstrument(QDomElement element) override;
    QStringList configKeys() const override;

public Q_SLOTS:
    void start() override;

private Q_SLOTS:
    void takeSample();

private:
    static int_sensor *createSensor(const QDomElement &element);

    int sampleInterval;
    QTimer *sampleTimer;
    QList<int_sensor *> sensor;
};

#endif
