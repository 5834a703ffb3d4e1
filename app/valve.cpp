/*
 * Turns thermostat and schedule values from the datastore into the two motor demands of a valve.
 * The sample timer drives takeSample(), and a change of a thermostat value reaches updateData() in
 * between; both end in setOutput(). While the panel is on screen its selector replaces thermostats
 * and schedules. start() reads the configuration first and then builds the output keys, and
 * setOutput() writes nothing until start() has created the timer.
 */
#include "valve.h"

#include <QComboBox>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include "cyclePeriod.h"
#include "datastore.h"
#include "debugComponent.h"
#include "valvePanel.h"
#include "xmlConfig.h"

valve::valve(datastore *centralDataStore, QList<interface *> *ifList, QThread *parent)
    : instrument(centralDataStore, ifList, parent),
      lastHeat(false),
      heatState(false),
      lastTank(false),
      tankState(false),
      midCard(QStringLiteral("NoCard")),
      midChannel(0),
      fullCard(QStringLiteral("NoCard")),
      fullChannel(0),
      sampleTimer(nullptr),
      m_sampleInterval(cyclePeriod::standardMs),
      panel(new valvePanel())
{
    name = QStringLiteral("valve");
    debug->configure(QStringLiteral("Valve logic"), 10002, -1);
    control = panel;
    connect(CDS, &datastore::dataUpdated, this, &valve::updateData);
    // Queued into the valve's thread once it runs there, so a new manual choice
    // is applied at once.
    connect(panel->outputSelect, qOverload<int>(&QComboBox::currentIndexChanged), this, &valve::takeSample);
}

// Tags that are absent leave the constructor's defaults in place, and unknown tags are ignored.
void valve::configureInstrument(QDomElement element)
{
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("heatstat"))
            heatStat = child.text();
        else if (key == QLatin1String("tankstat"))
            tankStat = child.text();
        else if (key == QLatin1String("midoutcard"))
            midCard = child.text();
        else if (key == QLatin1String("midoutchan"))
            midChannel = xmlConfig::toInt(child);
        else if (key == QLatin1String("fulloutcard"))
            fullCard = child.text();
        else if (key == QLatin1String("fulloutchan"))
            fullChannel = xmlConfig::toInt(child);
        else if (key == QLatin1String("heattimer"))
            heatTimer = child.text();
        else if (key == QLatin1String("tanktimer"))
            tankTimer = child.text();
        else if (key == QLatin1String("period"))
            m_sampleInterval = xmlConfig::toInt(child);
    }
}

void valve::start()
{
    // Has to come first: the interval and the four keys below are built from what it reads.
    configureInstrument(configXML);
    sampleTimer = new QTimer(this);
    sampleTimer->setInterval(cyclePeriod::usable(m_sampleInterval, debug));
    connect(sampleTimer, &QTimer::timeout, this, &valve::takeSample);
    sampleTimer->start();
    // Card "card1" with channel 2 gives "card1Power2Demand".
    midOutput = midCard + QStringLiteral("Power%1Demand").arg(midChannel);
    fullOutput = fullCard + QStringLiteral("Power%1Demand").arg(fullChannel);
    midCurrent = midCard + QStringLiteral("Current%1").arg(midChannel);
    fullCurrent = fullCard + QStringLiteral("Current%1").arg(fullChannel);
}

QVariant valve::value(const QString &key) const
{
    // An unconfigured name yields an invalid value. For a thermostat that means its state is left
    // alone; for a schedule it converts to false and holds the output off.
    return key.isEmpty() ? QVariant() : CDS->query(key);
}

void valve::takeSample()
{
    if (panel->onScreen()) {
        double total = 0.0; // a current without a value adds nothing
        for (const QString &key : { midCurrent, fullCurrent })
            total += value(key).toDouble();
        const QString text = QString::asprintf("Current = %0.2f A", total);
        valvePanel *target = panel;
        // The label belongs to the user-interface thread, so the text is handed over by value in a
        // queued call. Capturing the panel pointer keeps the valve object itself out of the
        // lambda.
        QMetaObject::invokeMethod(
            target, [target, text]() { target->setStatus(text); }, Qt::QueuedConnection);

        const int choice = panel->selection(); // 1 heating, 2 hot water, 3 both
        // The manual choice is forced, so the schedules cannot block it: 3 asks for both services,
        // whatever the timers say.
        setOutput(choice == 1 || choice == 3, choice == 2 || choice == 3, true);
        return;
    }

    const QVariant heat = value(heatStat);
    // A thermostat without a value keeps its last known state instead of counting as satisfied.
    if (heat.isValid())
        heatState = heat.toBool();
    const QVariant tank = value(tankStat);
    if (tank.isValid())
        tankState = tank.toBool();
    // The override raises the heating demand whatever the thermostat says, but the call below is
    // not forced, so the heating schedule still applies.
    if (CDS->query(QStringLiteral("heatStatOverride")).toBool())
        heatState = true;
    setOutput(heatState, tankState, false);
}

void valve::setOutput(bool heat, bool tank, bool force)
{
    // The output keys are formed in start; before it there is nowhere to write.
    if (!sampleTimer)
        return;
    if (!force) {
        // A schedule that is off, or has no value, removes the demand.
        if (!value(heatTimer).toBool())
            heat = false;
        if (!value(tankTimer).toBool())
            tank = false;
    }
    // Hot water alone opens the valve fully; with heating as well it sits mid
    // way; heating alone needs no motor (the valve's rest position).
    const bool mid = tank;
    // Hot water alone sets both outputs, both services set mid and clear full, and heating alone
    // clears both. No demand at all gives the same outputs as heating alone.
    const bool full = tank && !heat;
    decoderResult(midOutput, mid);
    decoderResult(fullOutput, full);
}

// Keys are matched in any letter case, as the cycle finds them in the store.
void valve::updateData(datastoreElementType data)
{
    bool changed = false;
    // The empty check keeps an unconfigured thermostat from matching an entry whose key is empty.
    if (!heatStat.isEmpty() && data.key.compare(heatStat, Qt::CaseInsensitive) == 0) {
        heatState = data.value.toBool();
        // Compared with the last value received here and not with heatState, which takeSample()
        // may have updated already.
        changed = heatState != lastHeat;
        lastHeat = heatState;
    }
    // A separate test rather than an else, so both states follow if the two thermostats share one
    // key. The `changed ||` below keeps a change already found for heating.
    if (!tankStat.isEmpty() && data.key.compare(tankStat, Qt::CaseInsensitive) == 0) {
        tankState = data.value.toBool();
        changed = changed || tankState != lastTank;
        lastTank = tankState;
    }
    // While the panel is on screen the states are still tracked, but the outputs are left to the
    // manual choice.
    if (changed && !panel->onScreen())
        setOutput(heatState, tankState, false);
}
