/*
 * Reads the settings common to samplers and gives subclasses the timer that drives periodic
 * sampling. configure() takes the period and the keys first and then passes the same element to
 * configureSampler. The timer takes its interval when it is created, so configure() must have run
 * by then. Making and starting it are separate calls, which lets a subclass create the timer and
 * leave it stopped.
 */
#include "sampler.h"

#include <QTimer>

#include <limits>

#include "configReport.h"
#include "debugComponent.h"
#include "xmlConfig.h"

sampler::sampler(datastore *dataStore, QObject *parent)
    : QObject(parent),
      debug(std::make_unique<debugComponent>()),
      samplePeriod(0),
      store(dataStore),
      sampleTimer(nullptr)
{
    debug->configure(QStringLiteral("Sampler"), 300, -1);
}

sampler::~sampler() = default;

void sampler::configure(QDomElement xml)
{
    configReport::declareKeys(xml, { QStringLiteral("period"), QStringLiteral("key") });
    for (const QDomElement &child : xmlConfig::children(xml)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("period")) {
            // Any number is taken: 0 or below switches periodic sampling off, and
            // so does a text, which is refused and logged as well.
            QString problem;
            samplePeriod
                = xmlConfig::readChecked(child, std::numeric_limits<int>::min(), 0, QStringLiteral("ms"), &problem);
            debug->logProblem(problem);
        } else if (key == QLatin1String("key")) {
            // The three lists grow by one entry per key element, so index i means the same key in
            // each. A missing triggerVariable still appends an empty string, which keeps them
            // aligned.
            subscribeList.append(child.text());
            triggerVariableList.append(child.attribute(QStringLiteral("triggerVariable")));
            const QString edge = child.attribute(QStringLiteral("triggerEdge")).toLower();
            if (edge == QLatin1String("falling"))
                triggerEdgeList.append(fallingEdge);
            else if (edge == QLatin1String("rising"))
                triggerEdgeList.append(risingEdge);
            else if (edge == QLatin1String("both"))
                triggerEdgeList.append(bothEdges);
            else
                triggerEdgeList.append(noEdge);
        }
    }
    configureSampler(xml);
}

void sampler::configureSampler(QDomElement xml)
{
    Q_UNUSED(xml)
}

void sampler::start() { }

void sampler::edgeTrigger(QString dataKey, QVariant dataValue, bool rising)
{
    Q_UNUSED(dataValue)
    debug->log(
        (rising ? QStringLiteral("Rising edge seen on - ") : QStringLiteral("Falling edge seen on - ")) + dataKey, 1);
}

void sampler::takeSample()
{
    debug->log(QStringLiteral("Base class sampler\n"));
}

bool sampler::createSampleTimer()
{
    sampleTimer = new QTimer(this);
    sampleTimer->setInterval(samplePeriod);
    return bool(connect(sampleTimer, &QTimer::timeout, this, &sampler::takeSample));
}

bool sampler::startSampleTimer()
{
    // Tested before sampleTimer is touched. Past this point the pointer is used unchecked, so
    // createSampleTimer must have been called.
    if (samplePeriod <= 0) {
        debug->log(
            QStringLiteral("No sample period configured (period %1 ms): periodic sampling is off").arg(samplePeriod));
        return false;
    }
    sampleTimer->start();
    return true;
}
