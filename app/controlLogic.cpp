#include "controlLogic.h"

#include <QThread>
#include <QTimer>

#include "cyclePeriod.h"
#include "datastore.h"
#include "debugComponent.h"
#include "timer.h"
#include "xmlConfig.h"

controlLogic::controlLogic(
    datastore *centralDataStore, QList<interface *> *ifList, timer *water, timer *heat, QThread *parent)
    : instrument(centralDataStore, ifList, parent),
      m_lastBoiler(false),
      m_water(water),
      m_heat(heat),
      heatstat(QStringLiteral("NoStat")),
      tankstat(QStringLiteral("NoStat")),
      pumpOutput(QStringLiteral("NoPump")),
      boilerOutput(QStringLiteral("NoBoiler")),
      sampleTimer(nullptr),
      m_sampleInterval(cyclePeriod::standardMs),
      startupTimer(nullptr),
      m_startupPeriod(10000),
      shutdownTimer(nullptr),
      m_shutdownPeriod(60000)
{
    name = QStringLiteral("controllogic");
    debug->configure(QStringLiteral("Control Logic"), 10002, -1);
}

// "boilersense" is accepted by the configuration but governs nothing yet, so
// it is not read; like any other unknown key it is ignored.
void controlLogic::configureInstrument(QDomElement element)
{
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("heatstat"))
            heatstat = child.text();
        else if (key == QLatin1String("tankstat"))
            tankstat = child.text();
        else if (key == QLatin1String("pumpout"))
            pumpOutput = child.text();
        else if (key == QLatin1String("boilerout"))
            boilerOutput = child.text();
        else if (key == QLatin1String("period"))
            m_sampleInterval = xmlConfig::toInt(child);
        else if (key == QLatin1String("startupperiod"))
            m_startupPeriod = xmlConfig::toInt(child);
        else if (key == QLatin1String("shutdownperiod"))
            m_shutdownPeriod = xmlConfig::toInt(child);
    }
}

void controlLogic::start()
{
    configureInstrument(configXML);
    sampleTimer = new QTimer(this);
    sampleTimer->setInterval(cyclePeriod::usable(m_sampleInterval, debug));
    connect(sampleTimer, &QTimer::timeout, this, &controlLogic::takeSample);
    sampleTimer->start();

    // A negative delay means none, like 0.
    startupTimer = new QTimer(this);
    startupTimer->setSingleShot(true);
    startupTimer->setInterval(qMax(0, m_startupPeriod));
    shutdownTimer = new QTimer(this);
    shutdownTimer->setSingleShot(true);
    shutdownTimer->setInterval(qMax(0, m_shutdownPeriod));
}

void controlLogic::takeSample()
{
    bool heat = CDS->query(heatstat).toBool();
    const bool tank = CDS->query(tankstat).toBool();
    if (CDS->query(QStringLiteral("heatStatOverride")).toBool())
        heat = true;

    // The heating timer is asked every cycle, the hot-water timer only when
    // heating alone gives no demand; a missing timer counts as off.
    const bool heatScheduled = m_heat && m_heat->isOn();
    bool demand = heat && heatScheduled;
    if (!demand)
        demand = tank && m_water && m_water->isOn();

    if (demand != m_lastBoiler) {
        QTimer *stopwatch = demand ? startupTimer : shutdownTimer;
        // A period of 0 means no delay at all, not one cycle's worth.
        if (stopwatch->interval() > 0)
            stopwatch->start();
    }
    m_lastBoiler = demand;

    const bool boiler = demand && !startupTimer->isActive();
    const bool pump = demand || startupTimer->isActive() || shutdownTimer->isActive();
    decoderResult(boilerOutput, boiler);
    decoderResult(pumpOutput, pump);
}
