#include "controlLogic.h"

#include <QThread>
#include <QTimer>

#include <cmath>
#include <utility>

#include "alarmRegistry.h"
#include "antiCycling.h"
#include "circulationWatch.h"
#include "cyclePeriod.h"
#include "datastore.h"
#include "debugComponent.h"
#include "firingWatch.h"
#include "frostProtection.h"
#include "lowPressureLockout.h"
#include "orderlyStop.h"
#include "plantRecord.h"
#include "protectionFlag.h"
#include "pumpExercise.h"
#include "timer.h"
#include "untrustedDemandInput.h"
#include "xmlConfig.h"

namespace
{

const int defaultStaleAfterMs = 60000;
const int defaultFireTimeoutMs = 1200000;
const int defaultStopDeadlineMs = 20000;
// How long to wait for the boiler card's start report before doing without it:
// a few cycles, and never less than a card slow to start (a loaded board) needs.
const int reportWaitCycles = 5;
const qint64 reportWaitMinMs = 5000;
const double defaultFrostTemp = 5.0;
const double defaultMinFlow = 0.5;

// A number for `child`'s key, or `fallback` (logged) when the text is none.
double readNumber(const QDomElement &child, double fallback, debugComponent *debug)
{
    bool ok = false;
    const double value = child.text().trimmed().toDouble(&ok);
    if (ok && std::isfinite(value))
        return value;
    debug->log(
        xmlConfig::refuse(child,
            QStringLiteral("Invalid %1 \"%2\", using %3").arg(xmlConfig::tag(child), child.text()).arg(fallback)),
        -1, debugMessage::warning);
    return fallback;
}

// "a, b c" as its keys.
QStringList splitKeys(const QString &text)
{
    return QString(text)
        .replace(QLatin1Char(','), QLatin1Char(' '))
        .simplified()
        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

controlLogic::controlLogic(datastore *centralDataStore, QList<interface *> *ifList, timer *water, timer *heat,
    QThread *parent, plantClock clock)
    : instrument(centralDataStore, ifList, parent),
      m_lastBoiler(false),
      m_water(water),
      m_heat(heat),
      m_clock(std::move(clock)),
      heatstat(QStringLiteral("NoStat")),
      tankstat(QStringLiteral("NoStat")),
      pumpOutput(QStringLiteral("NoPump")),
      boilerOutput(QStringLiteral("NoBoiler")),
      sampleTimer(nullptr),
      m_sampleInterval(cyclePeriod::standardMs),
      startupTimer(m_clock.monotonicMs),
      m_startupPeriod(10000),
      shutdownTimer(m_clock.monotonicMs),
      m_shutdownPeriod(60000),
      m_boilerOn(false),
      m_boilerStoppedAt(-1),
      m_startedAt(0),
      m_boilerUnconfirmed(false),
      m_unconfirmedSince(0),
      m_recordMayBeOn(false),
      m_checkReadback(false),
      m_awaitReport(false),
      m_recovering(false),
      m_reportWaits(0),
      m_startUnknownSince(-1),
      m_stopping(false),
      m_stopped(false),
      m_stopDeadline(defaultStopDeadlineMs),
      m_stopBegunAt(0),
      m_stopPump(false),
      m_stopOverrun(false),
      m_stopAwaitsReport(false),
      m_stopFailed(false),
      m_staleAfter(defaultStaleAfterMs),
      m_minOffTime(0),
      m_minOnTime(0),
      m_frostTemp(defaultFrostTemp),
      m_fireTimeout(defaultFireTimeoutMs),
      m_minFlow(defaultMinFlow),
      m_noFlowStop(false),
      m_exerciseDay(-1)
{
    name = QStringLiteral("controllogic");
    debug->configure(QStringLiteral("Control Logic"), 10002, -1);
}

controlLogic::~controlLogic() = default;

QStringList controlLogic::configKeys() const
{
    return instrument::configKeys()
        + QStringList { QStringLiteral("heatstat"), QStringLiteral("tankstat"), QStringLiteral("pumpout"),
              QStringLiteral("boilerout"), QStringLiteral("period"), QStringLiteral("startupperiod"),
              QStringLiteral("shutdownperiod"), QStringLiteral("staleafter"), QStringLiteral("minofftime"),
              QStringLiteral("minontime"), QStringLiteral("frostkey"), QStringLiteral("frosttemp"),
              QStringLiteral("pressureok"), QStringLiteral("boilersense"), QStringLiteral("firetimeout"),
              QStringLiteral("flowkeys"), QStringLiteral("minflow"), QStringLiteral("noflowstop"),
              QStringLiteral("exerciseday"), QStringLiteral("exercisetime"), QStringLiteral("stopdeadline"),
              // Read by the boiler counters.
              QStringLiteral("boilerkw"), QStringLiteral("maxstartsperhour") };
}

QStringList controlLogic::publishedKeys() const
{
    // Read from the element: the logic reads its own keys only when it starts.
    QStringList keys { QStringLiteral("frostActive"), QStringLiteral("exerciseActive") };
    for (const QDomElement &child : xmlConfig::children(configXML)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("boilerout") || key == QLatin1String("pumpout"))
            keys.append(storagePrepend + child.text().trimmed());
    }
    return keys;
}

QList<QPair<QString, QString>> controlLogic::readKeys() const
{
    QList<QPair<QString, QString>> keys;
    for (const QDomElement &child : xmlConfig::children(configXML)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("heatstat") || key == QLatin1String("tankstat") || key == QLatin1String("frostkey")
            || key == QLatin1String("pressureok") || key == QLatin1String("boilersense")
            || key == QLatin1String("flowkeys")) {
            for (const QString &read : splitKeys(child.text()))
                keys.append({ key, read });
        }
    }
    return keys;
}

void controlLogic::configureInstrument(QDomElement element)
{
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        const QString text = child.text().trimmed();
        QString problem;
        if (key == QLatin1String("heatstat"))
            heatstat = child.text();
        else if (key == QLatin1String("tankstat"))
            tankstat = child.text();
        else if (key == QLatin1String("pumpout"))
            pumpOutput = child.text();
        else if (key == QLatin1String("boilerout"))
            boilerOutput = child.text();
        else if (key == QLatin1String("period"))
            m_sampleInterval = xmlConfig::readPositiveMs(child, cyclePeriod::standardMs, &problem);
        // A start-up delay or pump overrun of 0 is none, and so is one that does not read.
        else if (key == QLatin1String("startupperiod"))
            m_startupPeriod = xmlConfig::readDelayMs(child, 0, &problem);
        else if (key == QLatin1String("shutdownperiod"))
            m_shutdownPeriod = xmlConfig::readDelayMs(child, 0, &problem);
        else if (key == QLatin1String("staleafter"))
            m_staleAfter = xmlConfig::readPositiveMs(child, defaultStaleAfterMs, &problem);
        else if (key == QLatin1String("stopdeadline"))
            m_stopDeadline = xmlConfig::readPositiveMs(child, defaultStopDeadlineMs, &problem);
        else if (key == QLatin1String("minofftime"))
            m_minOffTime = xmlConfig::readDelayMs(child, 0, &problem);
        else if (key == QLatin1String("minontime"))
            m_minOnTime = xmlConfig::readDelayMs(child, 0, &problem);
        else if (key == QLatin1String("frostkey"))
            m_frostKey = text;
        else if (key == QLatin1String("frosttemp"))
            m_frostTemp = readNumber(child, defaultFrostTemp, debug.get());
        else if (key == QLatin1String("pressureok"))
            m_pressureKey = text;
        else if (key == QLatin1String("boilersense"))
            m_boilerSense = text;
        else if (key == QLatin1String("firetimeout"))
            m_fireTimeout = xmlConfig::readPositiveMs(child, defaultFireTimeoutMs, &problem);
        else if (key == QLatin1String("flowkeys"))
            m_flowKeys = splitKeys(text);
        else if (key == QLatin1String("minflow"))
            m_minFlow = readNumber(child, defaultMinFlow, debug.get());
        else if (key == QLatin1String("noflowstop"))
            m_noFlowStop = text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
        else if (key == QLatin1String("exerciseday")) {
            bool ok = false;
            m_exerciseDay = text.toInt(&ok);
            if (!ok || m_exerciseDay < 0 || m_exerciseDay > 6) {
                problem = xmlConfig::refuse(
                    child, QStringLiteral("Invalid exerciseday \"%1\" (0-6, Sunday 0): no exercise").arg(text));
                m_exerciseDay = -1;
            }
        } else if (key == QLatin1String("exercisetime")) {
            m_exerciseTime = QTime::fromString(text, QStringLiteral("H:mm"));
            if (!m_exerciseTime.isValid())
                problem = xmlConfig::refuse(
                    child, QStringLiteral("Invalid exercisetime \"%1\" (hh:mm): no exercise").arg(text));
        }
        debug->logProblem(problem);
    }
}

void controlLogic::createProtections()
{
    alarmRegistry *alarms = &CDS->alarms();
    const std::function<qint64()> &clock = m_clock.monotonicMs;
    m_stop = std::make_unique<orderlyStop>(m_stopDeadline, clock);
    QStringList demandInputs;
    for (const QString &key : { heatstat, tankstat }) {
        if (key != QLatin1String("NoStat") && !key.isEmpty())
            demandInputs.append(key);
    }
    if (!demandInputs.isEmpty())
        m_untrusted = std::make_unique<untrustedDemandInput>(demandInputs, m_staleAfter, debug.get(), clock);
    if (m_untrusted || !m_frostKey.isEmpty() || !m_flowKeys.isEmpty())
        m_staleInputs = std::make_unique<protectionFlag>(debug.get(), alarms, QStringLiteral("InputStale"),
            QStringLiteral("Input stale"), QStringLiteral("Inputs fresh"));
    if (m_minOffTime > 0 || m_minOnTime > 0)
        m_antiCycling = std::make_unique<antiCycling>(m_minOffTime, m_minOnTime, debug.get(), clock);
    if (!m_frostKey.isEmpty())
        m_frost = std::make_unique<frostProtection>(m_frostTemp, debug.get(), alarms);
    if (!m_pressureKey.isEmpty())
        m_pressure = std::make_unique<lowPressureLockout>(m_pressureKey, debug.get(), alarms, clock);
    if (!m_boilerSense.isEmpty())
        m_firing = std::make_unique<firingWatch>(m_fireTimeout, debug.get(), alarms, clock);
    if (!m_flowKeys.isEmpty())
        m_circulation = std::make_unique<circulationWatch>(m_minFlow, m_noFlowStop, debug.get(), alarms, clock);
    if (m_exerciseDay >= 0 && m_exerciseTime.isValid())
        m_exercise = std::make_unique<pumpExercise>(m_exerciseDay, m_exerciseTime, debug.get(), clock);

    // Highest first. The orderly stop stands above them all: while it runs,
    // takeSample() asks none of them.
    m_chain.append(m_pressure.get());
    m_chain.append(m_circulation.get());
    m_chain.append(m_untrusted.get());
    m_chain.append(m_frost.get());
    m_chain.append(m_antiCycling.get());
}

void controlLogic::start()
{
    configureInstrument(configXML);
    createProtections();
    sampleTimer = new QTimer(this);
    sampleTimer->setInterval(m_sampleInterval);
    connect(sampleTimer, &QTimer::timeout, this, &controlLogic::takeSample);
    sampleTimer->start();

    // A negative delay means none, like 0.
    m_startupPeriod = qMax(0, m_startupPeriod);
    m_shutdownPeriod = qMax(0, m_shutdownPeriod);
    m_startedAt = m_clock.monotonicMs();

    // The card records the relay it found at start as "...ControlAtStart"
    // beside "...Demand": once, so that no cycle can miss it.
    const QString demand = QStringLiteral("Demand");
    if (boilerOutput.endsWith(demand)) {
        m_readbackKey = boilerOutput.left(boilerOutput.size() - demand.size()) + QStringLiteral("ControlAtStart");
        m_relayKey = boilerOutput.left(boilerOutput.size() - demand.size()) + QStringLiteral("Control");
        const int power = boilerOutput.lastIndexOf(QLatin1String("Power"));
        if (power > 0)
            m_cardOnlineKey = boilerOutput.left(power) + QStringLiteral("Online");
        m_checkReadback = true;
    }
    restoreRecord();
}

bool controlLogic::freshReading(const QString &key, QStringList *stale, double *value) const
{
    // A key never written counts from the start, so a sensor that has not
    // answered yet is not stale at once.
    const qint64 written = CDS->lastWriteMs(key);
    const qint64 since = m_clock.monotonicMs() - (written >= 0 ? written : m_startedAt);
    if (key.compare(QLatin1String("heatStatOverride"), Qt::CaseInsensitive) != 0 && since >= m_staleAfter) {
        stale->append(key);
        return false;
    }
    const QVariant stored = CDS->query(key);
    bool ok = false;
    *value = stored.toDouble(&ok);
    if (stored.isValid() && !(ok && std::isfinite(*value)))
        stale->append(key);
    return stored.isValid() && ok && std::isfinite(*value);
}

void controlLogic::takeSample()
{
    // The head of the chain: a stop under way decides everything.
    if (m_stopping) {
        if (!m_stopped)
            stopCycle();
        return;
    }
    if (!takeStartReport())
        return;

    QStringList stale;
    if (m_untrusted)
        m_untrusted->update(*CDS, &stale);
    bool demand = demandWanted();
    if (m_frost) {
        double temperature = 0.0;
        const bool usable = freshReading(m_frostKey, &stale, &temperature);
        m_frost->update(usable, temperature);
        demand = demand || m_frost->isActive();
    }

    if (m_recovering) {
        if (shutdownTimer.isRunning() || m_boilerUnconfirmed) {
            demand = false;
        } else {
            m_recovering = false;
            debug->log(QStringLiteral("Overrun after restart passed - control resumes"), 0);
        }
    }

    if (demand != m_lastBoiler) {
        // A boiler still running (held on by anti-cycling) needs no new start-up delay.
        if (demand && !m_boilerOn)
            startupTimer.start(m_startupPeriod);
        else if (!demand)
            shutdownTimer.start(m_shutdownPeriod);
    }
    m_lastBoiler = demand;
    const bool wanted = demand && !startupTimer.isRunning();

    // Every protection reads its inputs each cycle, whichever of them decides.
    if (m_pressure)
        m_pressure->update(*CDS);
    if (m_circulation) {
        double total = 0.0;
        bool known = true;
        for (const QString &key : qAsConst(m_flowKeys)) {
            double flow = 0.0;
            known = freshReading(key, &stale, &flow) && known;
            total += flow;
        }
        m_circulation->update(known, total);
    }
    if (m_staleInputs)
        m_staleInputs->set(!stale.isEmpty(), stale.join(QStringLiteral(", ")));

    const bool boiler = m_chain.decide(wanted, m_boilerOn);
    noteBoilerCommand(boiler);

    bool exercise = false;
    if (m_exercise) {
        const bool idle = !demand && !boiler && !startupTimer.isRunning() && !shutdownTimer.isRunning();
        exercise = m_exercise->update(idle, m_clock.now());
    }
    if (m_firing)
        m_firing->update(boiler, CDS->query(m_boilerSense).toBool());

    const bool pump
        = boiler || demand || startupTimer.isRunning() || shutdownTimer.isRunning() || exercise || m_boilerUnconfirmed;
    publish(boiler, pump, m_frost && m_frost->isActive(), exercise);
}

bool controlLogic::takeStartReport()
{
    // The alarm stands until the card reads its relay back again.
    if (m_startUnknownSince >= 0 && CDS->lastWriteMs(m_relayKey) > m_startUnknownSince) {
        m_startUnknownSince = -1;
        CDS->alarms().clear(QStringLiteral("BoilerStartUnknown"));
    }
    // With the boiler card on this controller nothing is decided before it has
    // reported the relays it found at start: a decision made earlier could reach
    // the store after the card's own start and undo it (a boiler found on goes
    // off, the pump stays on). A report that comes late is taken all the same.
    if (!m_checkReadback)
        return true;
    QVariant relay = CDS->query(m_readbackKey);
    if (!relay.isValid() && m_awaitReport) {
        if (++m_reportWaits < reportWaitCycles || m_clock.monotonicMs() - m_startedAt < reportWaitMinMs)
            return false;
        // The card is silent or cannot read its relay back: its live
        // readback, if any, says what the relay does now; without one the
        // boiler may be firing, and is treated so.
        relay = CDS->query(m_relayKey);
        m_startUnknownSince = m_clock.monotonicMs();
        CDS->alarms().raise(QStringLiteral("BoilerStartUnknown"),
            QStringLiteral("No start report from the boiler card: boiler relay state unknown"));
        debug->log(relay.isValid()
                ? QStringLiteral("No start report from the boiler card - using its live readback")
                : QStringLiteral("No start report nor readback from the boiler card - boiler relay taken as on"),
            0, debugMessage::warning);
        if (!relay.isValid())
            relay = true;
    }
    m_checkReadback = !relay.isValid();
    // The card publishes its report only once it has switched a boiler found
    // on off: the report confirms the off. A fallback confirms nothing.
    const bool reported = CDS->query(m_readbackKey).isValid();
    if (relay.toBool() || (m_recordMayBeOn && !m_checkReadback)) {
        boilerFoundOn(reported);
        debug->log(reported || !m_boilerUnconfirmed
                ? QStringLiteral("Boiler relay found on at start - boiler off, pump runs on for %1 ms")
                      .arg(m_shutdownPeriod)
                : QStringLiteral("Boiler relay found on at start - boiler off, pump on until the boiler card confirms "
                                 "it, then %1 ms")
                      .arg(m_shutdownPeriod),
            0);
    }
    m_recordMayBeOn = m_recordMayBeOn && m_checkReadback;
    return true;
}

void controlLogic::boilerFoundOn(bool confirmedOff)
{
    m_recovering = true;
    // Only a card on this controller can confirm; a boiler switched elsewhere
    // is that controller's.
    m_boilerUnconfirmed = !confirmedOff && m_awaitReport && !m_cardOnlineKey.isEmpty();
    m_unconfirmedSince = m_clock.monotonicMs();
    boilerStopsNow();
    recordBoilerOff();
}

void controlLogic::boilerStopsNow()
{
    shutdownTimer.start(m_shutdownPeriod);
    m_boilerStoppedAt = m_clock.monotonicMs();
    if (m_antiCycling)
        m_antiCycling->boilerChanged(false);
}

bool controlLogic::cardConfirmsOff() const
{
    if (m_cardOnlineKey.isEmpty())
        return true;
    // A readback since the boiler was last taken as on decides; a card that
    // cannot read its relay back but takes writes again (a full poll) has
    // taken the off.
    if (!m_relayKey.isEmpty() && CDS->lastWriteMs(m_relayKey) > m_unconfirmedSince)
        return !CDS->query(m_relayKey).toBool();
    return CDS->query(m_cardOnlineKey).toBool() && CDS->lastWriteMs(m_cardOnlineKey) > m_unconfirmedSince;
}

bool controlLogic::demandWanted() const
{
    // An input that cannot be trusted asks for nothing.
    const auto asks = [this](const QString &key) {
        return (!m_untrusted || m_untrusted->trusted(key)) && CDS->query(key).toBool();
    };
    bool heat = asks(heatstat);
    const bool tank = asks(tankstat);
    if (CDS->query(QStringLiteral("heatStatOverride")).toBool())
        heat = true;

    // The heating timer is asked every cycle, the hot-water timer only when
    // heating alone gives no demand; a missing timer counts as off.
    const bool heatScheduled = m_heat && m_heat->isOn();
    if (heat && heatScheduled)
        return true;
    return tank && m_water && m_water->isOn();
}

void controlLogic::noteBoilerCommand(bool boiler)
{
    // A card that does not answer holds its relays as they were: a boiler on
    // when it went away may still be firing until the card confirms the off.
    const bool wasUnconfirmed = m_boilerUnconfirmed;
    const QVariant online = m_cardOnlineKey.isEmpty() ? QVariant() : CDS->query(m_cardOnlineKey);
    // A boiler back under a card that answers, and wanted on, has no off to confirm.
    if (m_boilerUnconfirmed && (cardConfirmsOff() || (boiler && m_boilerOn && online.toBool()))) {
        m_boilerUnconfirmed = false;
    } else if (m_boilerOn && online.isValid() && !online.toBool()) {
        m_boilerUnconfirmed = true;
        m_unconfirmedSince = m_clock.monotonicMs();
    }
    if (boiler != m_boilerOn) {
        // The overrun counts from the boiler's actual stop, whatever stopped it.
        if (!boiler) {
            boilerStopsNow();
            recordBoilerOff();
        } else if (m_antiCycling) {
            m_antiCycling->boilerChanged(true);
        }
    }
    m_boilerOn = boiler;
    // A boiler not confirmed off, up to and with the cycle that confirms it,
    // or a relay that still reads on, has not stopped, whatever was decided:
    // the overrun and the off time count from its actual stop.
    if (!boiler && (wasUnconfirmed || (!m_relayKey.isEmpty() && CDS->query(m_relayKey).toBool())))
        boilerStopsNow();
    if (wasUnconfirmed && !m_boilerUnconfirmed && !boiler) {
        recordStop(m_shutdownPeriod);
        debug->log(
            QStringLiteral("Boiler off confirmed by the boiler card - pump runs on for %1 ms").arg(m_shutdownPeriod),
            0);
    }
}

void controlLogic::publish(bool boiler, bool pump, bool frost, bool exercise)
{
    if (m_circulation)
        m_circulation->pumpCommanded(pump);
    decoderResult(boilerOutput, boiler);
    decoderResult(pumpOutput, pump);
    // The valve reads these two by their own names, so no prefix goes before them.
    if (m_frost)
        Q_EMIT resultAvailable(QStringLiteral("frostActive"), frost);
    if (m_exercise)
        Q_EMIT resultAvailable(QStringLiteral("exerciseActive"), exercise);
}

void controlLogic::beginOrderlyStop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    // Without its cycle nothing would end the overrun, nor confirm the boiler's stop.
    if (!sampleTimer) {
        finishOrderlyStop(QStringLiteral("Orderly stop - boiler and pump off"), true);
        return;
    }
    const qint64 now = m_clock.monotonicMs();
    m_stopBegunAt = now;
    // A stop before the card's start report: the relays are as a crashed run
    // may have left them, so the boiler counts as firing until the report says otherwise.
    m_stopAwaitsReport = m_checkReadback && m_awaitReport;
    const bool mayBeOn = m_boilerOn || m_boilerUnconfirmed || m_stopAwaitsReport
        || (!m_relayKey.isEmpty() && CDS->query(m_relayKey).toBool());
    const qint64 end = m_boilerStoppedAt >= 0 ? m_boilerStoppedAt + m_shutdownPeriod : now;
    m_boilerOn = false;
    const qint64 overrun = mayBeOn ? m_shutdownPeriod : end - now;
    m_stopOverrun = overrun > 0;
    m_stopPump = m_stopOverrun;
    // Only a card on this controller reads the relay back; a boiler switched
    // elsewhere is that controller's to confirm.
    m_stop->begin(mayBeOn, m_shutdownPeriod, end, m_awaitReport && !m_relayKey.isEmpty());
    if (m_stopAwaitsReport)
        debug->log(QStringLiteral("Orderly stop during start - boiler off, awaiting the boiler card's report"), 0);
    else if (m_stopOverrun)
        debug->log(QStringLiteral("Orderly stop - boiler off, pump runs on for %1 ms").arg(overrun), 0);
    stopCycle();
}

bool controlLogic::confirmedOff() const
{
    if (m_relayKey.isEmpty())
        return false;
    const QVariant relay = CDS->query(m_relayKey);
    return relay.isValid() && !relay.toBool() && CDS->lastWriteMs(m_relayKey) > m_stopBegunAt;
}

void controlLogic::stopCycle()
{
    if (m_stopAwaitsReport) {
        const QVariant found = CDS->query(m_readbackKey);
        if (found.isValid()) {
            m_stopAwaitsReport = false;
            if (found.toBool()) {
                debug->log(QStringLiteral("Boiler relay found on at start - boiler off, pump runs on for %1 ms")
                               .arg(m_shutdownPeriod),
                    0);
            } else {
                m_stop->boilerFoundOff();
                m_stopPump = false;
                m_stopOverrun = false;
            }
        }
    }
    // A card that has not answered once since the start, after the wait for
    // its report: this run never switched its relays, and waiting on changes
    // nothing (with no card at all, as on a bench, the stop would only linger).
    const bool cardSilentSinceStart = m_awaitReport && !CDS->query(m_readbackKey).isValid()
        && CDS->lastWriteMs(m_relayKey) < 0 && m_clock.monotonicMs() - m_startedAt >= reportWaitMinMs;
    if (cardSilentSinceStart && !m_stop->isConfirmed()) {
        debug->log(QStringLiteral("Orderly stop - the boiler card never answered: its relays stay as found"), 0,
            debugMessage::warning);
        finishOrderlyStop(QString(), true);
        return;
    }
    const bool wasConfirmed = m_stop->isConfirmed();
    const orderlyStop::step step = m_stop->update(confirmedOff());
    if (!wasConfirmed && m_stop->isConfirmed() && m_awaitReport) {
        m_boilerUnconfirmed = false;
        debug->log(QStringLiteral("Orderly stop - boiler off confirmed by %1").arg(m_relayKey), 1);
        // A process killed in the overrun leaves the rest of it to the next.
        if (m_stopOverrun)
            recordStop(m_stop->overrunLeft());
    }
    switch (step) {
    case orderlyStop::step::awaitingConfirmation:
        publish(false, m_stopPump, false, false);
        break;
    case orderlyStop::step::overrun:
        publish(false, true, false, false);
        break;
    case orderlyStop::step::done:
        // The stop helper that runs after the program must find nothing owed:
        // a normal stop never gets a second overrun.
        recordOverrunPaid();
        if (m_stop->isCutShort())
            finishOrderlyStop(QStringLiteral("Second stop request - overrun cut short, pump off"), true);
        else
            finishOrderlyStop(m_stopOverrun ? QStringLiteral("Orderly stop - overrun passed, pump off")
                                            : QStringLiteral("Orderly stop - boiler and pump off"),
                true);
        break;
    case orderlyStop::step::failed:
        finishOrderlyStop(QString(), false);
        break;
    }
}

void controlLogic::cutOverrunShort()
{
    beginOrderlyStop();
    if (m_stopped)
        return;
    m_stop->cutShort();
    // A boiler that may still fire keeps its pump until its card confirms the off.
    stopCycle();
}

void controlLogic::keepPlantRecord(const QString &path)
{
    m_record = std::make_unique<plantRecord>(path);
}

void controlLogic::recordStop(qint64 overrunMs)
{
    QString error;
    if (m_record && !m_record->boilerStopped(overrunMs, &error))
        recordNotWritten(error);
}

void controlLogic::recordMayBeOn()
{
    QString error;
    if (m_record && !m_record->boilerMayBeOn(&error))
        recordNotWritten(error);
}

void controlLogic::recordBoilerOff()
{
    if (m_boilerUnconfirmed)
        recordMayBeOn();
    else
        recordStop(m_shutdownPeriod);
}

void controlLogic::recordOverrunPaid()
{
    QString error;
    if (m_record && !m_record->overrunPaid(&error))
        recordNotWritten(error);
}

void controlLogic::recordNotWritten(const QString &error)
{
    debug->log(QStringLiteral("Plant record not written: %1").arg(error), -1, debugMessage::warning);
}

void controlLogic::restoreRecord()
{
    qint64 since = 0;
    qint64 owed = 0;
    QString why;
    bool mayBeOn = false;
    if (!m_record || !m_record->load(&since, &owed, &why, &mayBeOn)) {
        if (!why.isEmpty())
            debug->log(QStringLiteral("Plant record not used: %1").arg(why), -1, debugMessage::warning);
        return;
    }
    if (mayBeOn) {
        // The last run never saw the boiler off: found on, whatever the card
        // reports, and nothing counts from a stop nobody confirmed.
        m_recordMayBeOn = true;
        boilerFoundOn(false);
        debug->log(QStringLiteral("Plant record: boiler off not confirmed by the last run - boiler taken as on"), 0);
        return;
    }
    m_boilerStoppedAt = m_clock.monotonicMs() - since;
    if (m_antiCycling)
        m_antiCycling->boilerStoppedAgo(since);
    if (owed > 0) {
        m_recovering = true;
        shutdownTimer.start(owed);
    }
    debug->log(
        QStringLiteral("Plant record: boiler stopped %1 ms ago, pump owes %2 ms of its overrun").arg(since).arg(owed),
        0);
}

void controlLogic::finishOrderlyStop(const QString &line, bool confirmed)
{
    m_stopped = true;
    if (!line.isEmpty())
        debug->log(line, 0);
    if (!confirmed) {
        m_stopFailed = true;
        // The card holds its relays as last written: the boiler may fire on
        // after the program has gone, and someone must know.
        const QString relay = m_relayKey.left(m_relayKey.size() - QStringLiteral("Control").size());
        debug->log(QStringLiteral("Orderly stop - boiler off not confirmed by %1: relay %2 may still be on")
                       .arg(m_relayKey, relay),
            0, debugMessage::error);
        CDS->alarms().raise(
            QStringLiteral("BoilerOffUnconfirmed"), QStringLiteral("Boiler relay %1 not confirmed off").arg(relay));
        // The next process must not count its off time from a stop nobody saw.
        if (m_stop->boilerMayBeOn())
            recordMayBeOn();
    }
    // The card holds what it was last told: a boiler that may fire keeps its pump.
    publish(false, !confirmed && (m_stopPump || m_stop->boilerMayBeOn()), false, false);
    Q_EMIT overrunFinished(confirmed);
}
