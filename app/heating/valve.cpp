/*
 * Works out, once per timer cycle and again when a thermostat's value changes, how the valve's two
 * motor outputs are driven. takeSample refreshes the remembered thermostat states from the data
 * store and updateData takes them from change notices; both then pass through applyDemand. A
 * manual test puts the panel's choice in place of that decision, and the exercise goes straight to
 * drive. start must run first, as it reads the configuration and forms the output keys.
 */
#include "valve.h"

#include <QThread>
#include <QTimer>

#include <utility>

#include "alarmRegistry.h"
#include "cyclePeriod.h"
#include "datastore.h"
#include "debugComponent.h"
#include "protectionFlag.h"
#include "xmlConfig.h"

valve::valve(datastore *centralDataStore, QList<interface *> *ifList, QThread *parent, std::function<qint64()> clock)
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
      m_panelOnScreen(false),
      m_manualChoice(1),
      m_clock(std::move(clock)),
      m_manualTimeout(defaultManualTimeoutMs),
      m_lastTouch(-1),
      m_exerciseSince(-1),
      m_manual(std::make_unique<protectionFlag>(debug.get(), &CDS->alarms(), QStringLiteral("ValveManual"),
          QStringLiteral("Valve in manual test"), QStringLiteral("Valve back to automatic")))
{
    name = QStringLiteral("valve");
    debug->configure(QStringLiteral("Valve logic"), 10002, -1);
    connect(CDS, &datastore::dataUpdated, this, &valve::updateData);
}

QStringList valve::configKeys() const
{
    // Each key added here has its branch in configureInstrument; a new setting needs both.
    return instrument::configKeys()
        + QStringList { QStringLiteral("heatstat"), QStringLiteral("tankstat"), QStringLiteral("midoutcard"),
              QStringLiteral("midoutchan"), QStringLiteral("fulloutcard"), QStringLiteral("fulloutchan"),
              QStringLiteral("heattimer"), QStringLiteral("tanktimer"), QStringLiteral("period"),
              QStringLiteral("manualtimeout") };
}

void valve::configureInstrument(QDomElement element)
{
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        QString problem;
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
            m_sampleInterval = xmlConfig::readPositiveMs(child, cyclePeriod::standardMs, &problem);
        else if (key == QLatin1String("manualtimeout"))
            m_manualTimeout = xmlConfig::readPositiveMs(child, defaultManualTimeoutMs, &problem);
        debug->logProblem(problem);
    }
}

// Defined here because unique_ptr needs the complete protectionFlag to delete it, and the header
// only declares that class.
valve::~valve() = default;

void valve::start()
{
    configureInstrument(configXML);
    sampleTimer = new QTimer(this);
    sampleTimer->setInterval(m_sampleInterval);
    connect(sampleTimer, &QTimer::timeout, this, &valve::takeSample);
    sampleTimer->start();
    // The running timer's first timeout waits for the event loop, so no cycle finds these names
    // unformed. Card NoCard with channel 0 gives NoCardPower0Demand and NoCardCurrent0.
    midOutput = midCard + QStringLiteral("Power%1Demand").arg(midChannel);
    fullOutput = fullCard + QStringLiteral("Power%1Demand").arg(fullChannel);
    midCurrent = midCard + QStringLiteral("Current%1").arg(midChannel);
    fullCurrent = fullCard + QStringLiteral("Current%1").arg(fullChannel);
}

QVariant valve::value(const QString &key) const
{
    return key.isEmpty() ? QVariant() : CDS->query(key);
}

void valve::panelTouched()
{
    m_lastTouch = m_clock();
}

// Manual needs the panel on screen and a recent touch. With the default 600000 ms, a touch at 1000
// still counts at 600999 and has lapsed at 601000.
bool valve::manualActive()
{
    const bool touchedLately = m_lastTouch >= 0 && m_clock() - m_lastTouch < m_manualTimeout;
    const bool manual = m_panelOnScreen.load() && touchedLately;
    // m_manual still holds the previous call's result here, so set must come after. Only a lapsed
    // touch is reported; leaving the screen in time ends the test without a message.
    if (m_manual->isActive() && !manual && !touchedLately) {
        debug->log(QStringLiteral("Manual test ended after %1 ms without a touch").arg(m_manualTimeout), 0);
        Q_EMIT manualStatus(QStringLiteral("Back to automatic"));
    }
    m_manual->set(manual);
    return manual;
}

void valve::takeSample()
{
    if (manualActive()) {
        double total = 0.0; // a current without a value adds nothing
        for (const QString &key : { midCurrent, fullCurrent })
            total += value(key).toDouble();
        Q_EMIT manualStatus(QString::asprintf("Current = %0.2f A", total));

        const int choice = m_manualChoice.load(); // 1 heating, 2 hot water, 3 both
        // Choice 3 drives mid alone, 2 drives both outputs and 1 neither. Forcing passes over the
        // schedules and frost protection.
        setOutput(choice == 1 || choice == 3, choice == 2 || choice == 3, true);
        return;
    }

    const QVariant heat = value(heatStat);
    // A missing value keeps the last known state, so a gap in the readings does not drop a call
    // for heat.
    if (heat.isValid())
        heatState = heat.toBool();
    const QVariant tank = value(tankStat);
    if (tank.isValid())
        tankState = tank.toBool();
    // The override is remembered as a heating call until a thermostat value
    // says otherwise.
    if (overrideOn())
        heatState = true;
    applyDemand();
}

bool valve::overrideOn() const
{
    return CDS->query(QStringLiteral("heatStatOverride")).toBool();
}

void valve::applyDemand()
{
    // The exercise runs only while nothing is wanted: to the hot-water end,
    // then back to rest at the heating end.
    if (CDS->query(QStringLiteral("exerciseActive")).toBool()) {
        // The first call that sees the exercise stamps its start. Seen at 5000, it drives both
        // outputs up to 34999 and neither from 35000 until the flag clears.
        if (m_exerciseSince < 0)
            m_exerciseSince = m_clock();
        const bool travelling = m_clock() - m_exerciseSince < exerciseTravelMs;
        drive(travelling, travelling);
        return;
    }
    m_exerciseSince = -1;
    // The override stands for a heating thermostat calling for heat.
    setOutput(heatState || overrideOn(), tankState, false);
}

void valve::setOutput(bool heat, bool tank, bool force)
{
    // The output keys are formed in start; before it there is nowhere to write.
    if (!sampleTimer)
        return;
    // Without force, a call passes only while its schedule is on, and an unset schedule counts as
    // off. Frost protection lifts this for heating; hot water still needs its schedule.
    if (!force) {
        // Frost protection heats whatever the programme and the thermostat say.
        if (CDS->query(QStringLiteral("frostActive")).toBool())
            heat = true;
        else if (!value(heatTimer).toBool())
            heat = false;
        if (!value(tankTimer).toBool())
            tank = false;
    }
    // Hot water alone opens the valve fully; with heating as well it sits mid
    // way; heating alone needs no motor (the valve's rest position).
    drive(tank, tank && !heat);
}

// No caller asks for full without mid. Both off serves heating alone and also nothing wanted.
void valve::drive(bool mid, bool full)
{
    decoderResult(midOutput, mid);
    decoderResult(fullOutput, full);
}

// Keys are matched in any letter case, as the cycle finds them in the store.
void valve::updateData(datastoreElementType data)
{
    // lastHeat and lastTank hold the last notified values, as takeSample changes heatState and
    // tankState too. After an override, a repeated notice of false clears heatState without
    // counting as a change; the next cycle acts on it.
    bool changed = false;
    if (!heatStat.isEmpty() && data.key.compare(heatStat, Qt::CaseInsensitive) == 0) {
        heatState = data.value.toBool();
        changed = heatState != lastHeat;
        lastHeat = heatState;
    }
    if (!tankStat.isEmpty() && data.key.compare(tankStat, Qt::CaseInsensitive) == 0) {
        tankState = data.value.toBool();
        // Both settings may name the same key, so a heating change found above must be kept.
        changed = changed || tankState != lastTank;
        lastTank = tankState;
    }
    // During a manual test the new state is stored but not applied, or it would overwrite the
    // panel's choice.
    if (changed && !m_manual->isActive())
        applyDemand();
}
