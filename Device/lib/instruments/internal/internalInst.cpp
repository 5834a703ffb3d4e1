/*
 * Builds a list of sensors from the configuration and polls them with a timer, emitting each
 * reading as a key and a value. start() reads the configuration, which fills the list and sets the
 * interval, and only then attaches the log components and starts the timer. Each timeout runs
 * takeSample(), which asks the sensors in list order. The instrument owns the sensors and deletes
 * them in its destructor.
 */
#include "internalInst.h"

#include <QTimer>

#include "debugComponent.h"
#include "int_cpuload.h"
#include "int_diskfree.h"
#include "int_processMem.h"
#include "int_temperature.h"
#include "xmlConfig.h"

internalInst::internalInst(datastore *centralDataStore, QList<interface *> *ifList, QObject *parent)
    : instrument(centralDataStore, ifList, parent), sampleInterval(1500), sampleTimer(nullptr)
{
    name = QStringLiteral("internal");
    storagePrepend = name;
    debug->configure(QStringLiteral("Internal Sensors"), 10100, -1);
}

internalInst::~internalInst()
{
    qDeleteAll(sensor);
}

int_sensor *internalInst::createSensor(const QDomElement &element)
{
    // The kind is compared exactly; anything else is skipped without a word.
    const QString kind = element.attribute(QStringLiteral("type"));
    if (kind == QLatin1String("cpu"))
        return new int_cpuload(element);
    if (kind == QLatin1String("mem"))
        return new int_processMem(element);
    if (kind == QLatin1String("diskfree"))
        return new int_diskfree(element);
    if (kind == QLatin1String("temperature"))
        return new int_temperature(element);
    return nullptr;
}

QStringList internalInst::configKeys() const
{
    return instrument::configKeys() + QStringList { QStringLiteral("period"), QStringLiteral("sensor") };
}

void internalInst::configureInstrument(QDomElement element)
{
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("period")) {
            QString problem;
            sampleInterval = xmlConfig::readPositiveMs(child, sampleInterval, &problem);
            debug->logProblem(problem);
        } else if (key == QLatin1String("sensor")) {
            // An unknown kind gives a null pointer, which must stay out of the list: start() and
            // takeSample() use the entries unchecked.
            if (int_sensor *created = createSensor(child))
                sensor.append(created);
        }
    }
}

void internalInst::start()
{
    configureInstrument(configXML);
    for (int_sensor *s : qAsConst(sensor))
        debug->addChild(s->debug.get());
    // The first sample comes one interval after the start, 1500 ms unless configured, not at once.
    sampleTimer = new QTimer(this);
    sampleTimer->setInterval(sampleInterval);
    connect(sampleTimer, &QTimer::timeout, this, &internalInst::takeSample);
    sampleTimer->start();
}

void internalInst::takeSample()
{
    for (int_sensor *s : qAsConst(sensor)) {
        const sensorResultPacket packet = s->takeSample();
        for (int j = 0; j < packet.resultName.size(); ++j)
            Q_EMIT resultAvailable(packet.resultName.at(j), packet.resultData.value(j));
    }
}
