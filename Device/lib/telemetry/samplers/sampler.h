#ifndef SAMPLER_H
#define SAMPLER_H

#include <QDomElement>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

class datastore;
class debugComponent;
class QTimer;

// Base of the units that take values out of the store and send them somewhere.
class sampler : public QObject
{
    Q_OBJECT
public:
    explicit sampler(datastore *store, QObject *parent = nullptr);
    ~sampler() override;

    void configure(QDomElement xml);
    virtual void configureSampler(QDomElement xml);

    int period() const { return samplePeriod; }
    QStringList keys() const { return subscribeList; }
    QStringList triggerVariables() const { return triggerVariableList; }
    QList<int> triggerEdges() const { return triggerEdgeList; }

    enum edgeCode { noEdge = 0, fallingEdge = 1, risingEdge = 2, bothEdges = 3 };

    const std::unique_ptr<debugComponent> debug;

public Q_SLOTS:
    virtual void start();
    virtual void edgeTrigger(QString dataKey, QVariant dataValue, bool rising);

protected Q_SLOTS:
    // Virtual so that the timer made by createSampleTimer reaches the subclass's work.
    virtual void takeSample();

protected:
    // Creates the periodic timer on the calling (the sampler's own) thread,
    // connected to takeSample; true when the connection is made.
    bool createSampleTimer();
    // Starts the timer, or logs why it cannot: a missing, zero or negative
    // period would fire continuously or never. True when it runs.
    bool startSampleTimer();

    int samplePeriod;
    datastore *store;
    QStringList subscribeList;
    QStringList triggerVariableList;
    QList<int> triggerEdgeList;
    QTimer *sampleTimer;
};

#endif
