#include "boilerSwitchBoard.h"

#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstring>

#include "configReport.h"
#include "alarmRegistry.h"
#include "datastore.h"
#include "debugComponent.h"
#include "debugMessage.h"
#include "i2cInterface.h"
#include "i2cTransaction.h"
#include "repeatedFailure.h"
#include "xmlConfig.h"

namespace
{

// Card registers.
const int regPressure1 = 0x01;
const int regPressure1Status = 0x02;
const int regPressure2 = 0x11;
const int regPressure2Status = 0x12;
const int regFlowrate1 = 0x21;
const int regFlowrate2 = 0x22;
const int regRelay1 = 0x31;
const int regRelay1Readback = 0x32;
const int regSense1 = 0x33;
const int regCurrent1 = 0x34;
const int regRelay2 = 0x41;
const int regRelay2Readback = 0x42;
const int regSense2 = 0x43;
const int regCurrent2 = 0x44;

// What a poll reads, in the order it uses them: one request carries them all.
// `name` is the input the register feeds, as its keys begin.
struct cardRead {
    unsigned char reg;
    size_t size;
    const char *name;
};
const cardRead pollReads[]
    = { { regPressure1Status, 1, "Prs1" }, { regPressure2Status, 1, "Prs2" }, { regPressure1, 4, "Pressure1" },
          { regPressure2, 4, "Pressure2" }, { regFlowrate1, 4, "Flowrate1" }, { regFlowrate2, 4, "Flowrate2" },
          { regCurrent1, 4, "Current1" }, { regCurrent2, 4, "Current2" }, { regRelay1Readback, 1, "Power1Control" },
          { regRelay2Readback, 1, "Power2Control" }, { regSense1, 1, "Power1Sense" }, { regSense2, 1, "Power2Sense" } };
const int pollReadCount = sizeof(pollReads) / sizeof(pollReads[0]);

QString inputOf(int reg)
{
    for (const cardRead &read : pollReads) {
        if (read.reg == reg)
            return QLatin1String(read.name);
    }
    return QString();
}

const float maxPressure = 3.9f;
const float maxFlowrate = 50.0f;
const float maxCurrent = 15.0f;
// The card reads slightly below zero when idle; anything lower is not a reading.
const float lowestAccepted = -0.1f;

} // namespace

boilerSwitchBoard::boilerSwitchBoard(datastore *centralDataStore, QList<interface *> *ifList, QObject *parent)
    : instrument(centralDataStore, ifList, parent),
      switchesBoiler(false),
      m_ch1Default(false),
      m_ch2Default(false),
      r1sns(0),
      r2sns(0),
      m_sampleInterval(defaultPeriodMs),
      sampleTimer(nullptr),
      i2cBus(nullptr),
      m_retryWaitMs(10),
      m_offlineAfter(defaultOfflineAfter),
      polling(false),
      relaysChecked(false),
      failedPolls(0),
      offline(false),
      batch(nullptr),
      batchRan(0)
{
    name = QStringLiteral("boilerswitchboard");
    storagePrepend = QStringLiteral("boiler");
    debug->configure(QStringLiteral("Boiler Switch Board"), 10005, -1);
}

QStringList boilerSwitchBoard::configKeys() const
{
    return instrument::configKeys()
        + QStringList { QStringLiteral("interface"), QStringLiteral("chan1default"), QStringLiteral("chan2default"),
              QStringLiteral("chan1name"), QStringLiteral("chan2name"), QStringLiteral("period"),
              QStringLiteral("offlineafter") };
}

QStringList boilerSwitchBoard::publishedKeys() const
{
    QStringList keys;
    for (const char *key : { "Online", "Power1Demand", "Power2Demand", "Power1ControlAtStart", "Power2ControlAtStart" })
        keys.append(storagePrepend + QLatin1String(key));
    for (const char *channel : { "Prs1", "Prs2" }) {
        for (const char *flag : { "State", "Fault", "Low", "OK", "High" })
            keys.append(storagePrepend + QLatin1String(channel) + QLatin1String(flag));
    }
    for (const cardRead &read : pollReads) {
        if (read.size == 4 || QLatin1String(read.name).startsWith(QLatin1String("Power")))
            keys.append(storagePrepend + QLatin1String(read.name));
        keys.append(storagePrepend + QLatin1String(read.name) + QStringLiteral("Stale"));
    }
    return keys;
}

void boilerSwitchBoard::configureInstrument(QDomElement element)
{
    QString problem;
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("interface")) {
            // Only an I2C bus will do; any other interface of that name counts as none.
            i2cBus = qobject_cast<i2cInterface *>(getInterface(child.text()));
            if (!i2cBus && getInterface(child.text()))
                configReport::add(child, QStringLiteral("Interface \"%1\" is not an I2C bus").arg(child.text()));
        } else if (key == QLatin1String("chan1default")) {
            m_ch1Default = xmlConfig::toInt(child) != 0;
        } else if (key == QLatin1String("chan2default")) {
            m_ch2Default = xmlConfig::toInt(child) != 0;
        } else if (key == QLatin1String("chan1name")) {
            Q_EMIT channelNamed(1, child.text());
        } else if (key == QLatin1String("chan2name")) {
            Q_EMIT channelNamed(2, child.text());
        } else if (key == QLatin1String("period")) {
            m_sampleInterval = xmlConfig::readPositiveMs(child, defaultPeriodMs, &problem);
            debug->logProblem(problem);
        } else if (key == QLatin1String("offlineafter")) {
            m_offlineAfter
                = xmlConfig::readChecked(child, 1, defaultOfflineAfter, QStringLiteral("failed polls"), &problem);
            debug->logProblem(problem);
        }
    }
}

void boilerSwitchBoard::setRetryWait(int ms)
{
    m_retryWaitMs = ms;
}

void boilerSwitchBoard::start()
{
    configureInstrument(configXML);
    // An installation has more than one card: its lines carry the card's configured name.
    if (name != QLatin1String("boilerswitchboard"))
        debug->configure(name, 10005, -1);
    if (!i2cBus) {
        debug->log(QStringLiteral("No I2C bus configured. Will not start instrument"), -1, debugMessage::warning);
        return;
    }
    // The common "interface" key has usually attached the bus's component already.
    if (!debug->childComponents().contains(i2cBus->debug.get()))
        debug->addChild(i2cBus->debug.get());
    watchReadInputs();

    // Armed again after each poll rather than repeating: a poll on a failing
    // bus takes as long as its grab attempts, and what is queued to this
    // thread (power control, stop) must get its turn between polls.
    sampleTimer = new QTimer(this);
    sampleTimer->setSingleShot(true);
    sampleTimer->setInterval(m_sampleInterval);
    connect(sampleTimer, &QTimer::timeout, this, &boilerSwitchBoard::takeSample);

    relaysChecked = startRelays();
    polling = true;
    sampleTimer->start();
}

void boilerSwitchBoard::watchReadInputs()
{
    // "card1Prs1OK" is read: register 0x02, which feeds Prs1.
    for (const QString &key : qAsConst(readInputs)) {
        if (storagePrepend.isEmpty() || !key.startsWith(storagePrepend, Qt::CaseInsensitive))
            continue;
        const QString input = key.mid(storagePrepend.size());
        for (const cardRead &read : pollReads) {
            if (input.startsWith(QLatin1String(read.name), Qt::CaseInsensitive))
                watched.insert(read.reg);
        }
    }
}

bool boilerSwitchBoard::readRelays(std::optional<bool> *pump, std::optional<bool> *boiler)
{
    pump->reset();
    boiler->reset();
    if (!i2cBus) {
        failure = QStringLiteral("No I2C bus configured");
        return false;
    }
    const i2cTransaction transaction(i2cBus, cardAddress);
    if (!transaction.isReady()) {
        failure = transaction.failure();
        return false;
    }
    for (const auto &[reg, state] :
        { std::make_pair(regRelay1Readback, pump), std::make_pair(regRelay2Readback, boiler) }) {
        unsigned char byte = 0;
        const access outcome = measureUI8(reg, &byte);
        if (outcome == busFailed)
            return false;
        if (outcome == valid)
            *state = byte != 0;
    }
    return true;
}

bool boilerSwitchBoard::startRelays()
{
    bool pump = m_ch1Default;
    bool boiler = m_ch2Default;
    const i2cTransaction transaction(i2cBus, cardAddress);
    if (!transaction.isReady()) {
        // Another instrument may hold a shared bus: the next poll tries again
        // before it writes anything.
        failure = transaction.failure();
        readFailure->failed(failure);
        return false;
    }
    // The relays keep their state while no controller runs: after a crash the
    // boiler may still be firing on a hot exchanger. Read them before writing;
    // a card that does not answer yet is read when it does.
    bool pumpOn = false;
    bool boilerOn = false;
    bool pumpRead = false;
    bool boilerRead = false;
    if (!readRelayAtStart(regRelay1Readback, QStringLiteral("Power1"), &pumpOn, &pumpRead)
        || !readRelayAtStart(regRelay2Readback, QStringLiteral("Power2"), &boilerOn, &boilerRead))
        return false;
    // Whatever another card's relays drive is left as found, for its own logic to decide.
    if (!switchesBoiler) {
        publishFoundAtStart(pumpRead, pumpOn, boilerRead, boilerOn);
        return true;
    }
    if (boilerOn || !boilerRead) {
        // The pump stays on, so the logic sees the boiler stop and runs the overrun.
        pump = true;
        boiler = false;
        debug->log(boilerRead ? QStringLiteral("Boiler relay on at start - boiler off, pump kept on")
                              : QStringLiteral("Boiler relay unreadable at start - boiler off, pump kept on"),
            0, debugMessage::warning);
    } else if (pumpOn) {
        // A pump found running may be in the overrun of a run before a crash:
        // the logic, which knows what is owed, decides when it stops.
        pump = true;
    }
    publishDemands(pump, boiler);
    // A write refused leaves the start to the next poll, which reads the relays again.
    if (!writeRelays(pump, boiler))
        return false;
    // Only now: the logic counts the overrun from the report, so the boiler must be off by then.
    publishFoundAtStart(pumpRead, pumpOn, boilerRead, boilerOn);
    return true;
}

void boilerSwitchBoard::publishFoundAtStart(bool pumpRead, bool pumpOn, bool boilerRead, bool boilerOn)
{
    // Published once: the polls overwrite the readback, and whoever looks later must still find it.
    if (pumpRead)
        decoderResult(QStringLiteral("Power1ControlAtStart"), pumpOn);
    if (boilerRead)
        decoderResult(QStringLiteral("Power2ControlAtStart"), boilerOn);
}

bool boilerSwitchBoard::readRelayAtStart(int reg, const QString &channel, bool *on, bool *read)
{
    unsigned char state = 0;
    const access outcome = measureUI8(reg, &state);
    *on = outcome == valid && state != 0;
    if (read)
        *read = outcome == valid;
    if (outcome != valid)
        return outcome != busFailed;
    decoderResult(channel + QStringLiteral("Control"), *on);
    return true;
}

void boilerSwitchBoard::publishDemands(bool pump, bool boiler)
{
    decoderResult(QStringLiteral("Power1Demand"), pump);
    decoderResult(QStringLiteral("Power2Demand"), boiler);
}

void boilerSwitchBoard::stop()
{
    if (!i2cBus)
        return;
    // No poll may switch a relay back on after this.
    polling = false;
    if (sampleTimer)
        sampleTimer->stop();
    // The boiler's pump stays as the logic last asked: on for a boiler whose
    // off it could not confirm, which the card may yet hold on.
    switchRelays(switchesBoiler && demand(QStringLiteral("Power1Demand")), false);
}

void boilerSwitchBoard::takeSample()
{
    if (!i2cBus)
        return;
    if (!relaysChecked) {
        relaysChecked = startRelays();
        // A card that does not answer at start goes offline like any other.
        if (!relaysChecked)
            finishPoll(false);
        if (polling)
            sampleTimer->start();
        return;
    }
    pending.clear();
    bool complete = false;
    {
        const i2cTransaction transaction(i2cBus, cardAddress);
        if (transaction.isReady()) {
            complete = pollCard();
        } else {
            failure = transaction.failure();
            readFailure->failed(failure);
        }
    }
    finishPoll(complete);
    if (polling)
        sampleTimer->start();
}

bool boilerSwitchBoard::pollCard()
{
    unsigned char bytes[pollReadCount][4] = {};
    i2cRegisterTransfer reads[pollReadCount];
    for (int i = 0; i < pollReadCount; ++i)
        reads[i] = i2cRegisterTransfer { pollReads[i].reg, true, bytes[i], pollReads[i].size, -1 };
    prefetch(reads, pollReadCount);
    const bool complete = publishPressureState(regPressure1Status, QStringLiteral("Prs1"))
        && publishPressureState(regPressure2Status, QStringLiteral("Prs2"))
        && publishFloat(regPressure1, QStringLiteral("Pressure1"), 0.0f, maxPressure)
        && publishFloat(regPressure2, QStringLiteral("Pressure2"), 0.0f, maxPressure)
        && publishFloat(regFlowrate1, QStringLiteral("Flowrate1"), 0.0f, maxFlowrate)
        && publishFloat(regFlowrate2, QStringLiteral("Flowrate2"), 0.0f, maxFlowrate)
        && publishFloat(regCurrent1, QStringLiteral("Current1"), -maxCurrent, maxCurrent)
        && publishFloat(regCurrent2, QStringLiteral("Current2"), -maxCurrent, maxCurrent)
        && publishControl(regRelay1Readback, QStringLiteral("Power1Control"))
        && publishControl(regRelay2Readback, QStringLiteral("Power2Control"))
        && debounceSense(regSense1, r1sns, QStringLiteral("Power1Sense"))
        && debounceSense(regSense2, r2sns, QStringLiteral("Power2Sense"));
    forget();
    bool pumpKnown = false;
    bool boilerKnown = false;
    const bool pump = demand(QStringLiteral("Power1Demand"), &pumpKnown);
    const bool boiler = demand(QStringLiteral("Power2Demand"), &boilerKnown);
    // Nobody has asked anything of this card's relays yet: they stay as found.
    if (!pumpKnown && !boilerKnown)
        return complete;
    if (complete)
        return writeRelays(pump, boiler);
    // The card's state is unknown, but it may still take writes: what makes
    // the plant safer goes out at every poll. The poll stays failed, for the
    // read that failed it, so the card goes offline all the same.
    const QString readFailure = failure;
    if (!boiler)
        writeRelays(pump, false);
    else if (pump)
        setRelay(regRelay1, true);
    failure = readFailure;
    return false;
}

void boilerSwitchBoard::finishPoll(bool complete)
{
    if (complete) {
        failedPolls = 0;
        readFailure->succeeded();
        if (offline) {
            offline = false;
            debug->log(QStringLiteral("Card back online"), 0);
            if (CDS)
                CDS->alarms().clear(alarmName(QStringLiteral("Offline")));
        }
    } else if (failedPolls < m_offlineAfter && ++failedPolls == m_offlineAfter) {
        offline = true;
        debug->log(QStringLiteral("Card offline - ") + failure, 0, debugMessage::warning);
        if (CDS)
            CDS->alarms().raise(
                alarmName(QStringLiteral("Offline")), QStringLiteral("Card %1 offline").arg(storagePrepend), name);
    }
    if (offline) {
        // No reading is fresh, and a thermostat that cannot be read asks for nothing.
        r1sns = 0;
        r2sns = 0;
        decoderResult(QStringLiteral("Power1Sense"), false);
        decoderResult(QStringLiteral("Power2Sense"), false);
        decoderResult(QStringLiteral("Online"), false);
        return;
    }
    for (const QPair<QString, QVariant> &reading : pending)
        decoderResult(reading.first, reading.second);
    if (complete)
        decoderResult(QStringLiteral("Online"), true);
}

QString boilerSwitchBoard::alarmName(const QString &what) const
{
    // "card1" gives Card1Offline, published as alarmCard1Offline.
    QString prefix = storagePrepend;
    if (!prefix.isEmpty())
        prefix[0] = prefix.at(0).toUpper();
    return prefix + what;
}

void boilerSwitchBoard::result(const QString &key, const QVariant &value)
{
    pending.append(qMakePair(key, value));
}

bool boilerSwitchBoard::publishPressureState(int reg, const QString &channel)
{
    unsigned char status = 0;
    const access outcome = noteReading(reg, measureUI8(reg, &status));
    if (outcome == valid) {
        result(channel + QStringLiteral("State"), static_cast<int>(status));
        result(channel + QStringLiteral("Fault"), (status & 0x01) != 0);
        result(channel + QStringLiteral("Low"), (status & 0x02) != 0);
        result(channel + QStringLiteral("OK"), (status & 0x04) != 0);
        result(channel + QStringLiteral("High"), (status & 0x08) != 0);
    } else if (unreadable.contains(reg)) {
        // A pressure nobody can read is no pressure to fire on.
        result(channel + QStringLiteral("OK"), false);
    }
    return outcome != busFailed;
}

bool boilerSwitchBoard::publishFloat(int reg, const QString &key, float min, float max)
{
    double value = 0.0;
    const access outcome = noteReading(reg, measureFloat(reg, &value, min, max));
    if (outcome == valid)
        result(key, value);
    return outcome != busFailed;
}

bool boilerSwitchBoard::publishControl(int reg, const QString &key)
{
    unsigned char state = 0;
    const access outcome = noteReading(reg, measureUI8(reg, &state));
    if (outcome == valid)
        result(key, state != 0);
    return outcome != busFailed;
}

bool boilerSwitchBoard::debounceSense(int reg, qint8 &counter, const QString &key)
{
    unsigned char sense = 0;
    const access outcome = noteReading(reg, measureUI8(reg, &sense));
    if (outcome != valid) {
        // A thermostat that cannot be read asks for nothing, and must settle
        // again once it can.
        if (unreadable.contains(reg)) {
            counter = 0;
            result(key, false);
        }
        return outcome != busFailed;
    }
    if (sense == 0)
        --counter;
    else if (sense == 1)
        ++counter;
    if (counter < -5) {
        counter = -6;
        result(key, false);
    } else if (counter > 5) {
        counter = 6;
        result(key, true);
    }
    return true;
}

boilerSwitchBoard::access boilerSwitchBoard::noteReading(int reg, access outcome)
{
    if (outcome == busFailed)
        return outcome;
    // A channel with nothing connected answers 0xFF from the start: only a
    // register that has given a reading, or one whose input is read, feeds an input.
    if (outcome == noReading && !unreadPolls.contains(reg) && !watched.contains(reg))
        return outcome;
    int &polls = unreadPolls[reg];
    const QString input = inputOf(reg);
    const QString where = QStringLiteral("Register 0x%1 (%2)").arg(reg, 2, 16, QLatin1Char('0')).arg(input);
    if (outcome == valid) {
        polls = 0;
        if (unreadable.remove(reg) == 0)
            return outcome;
        debug->log(where + QStringLiteral(" readable again"), 0);
        result(input + QStringLiteral("Stale"), false);
    } else if (polls < m_offlineAfter && ++polls == m_offlineAfter) {
        unreadable.insert(reg, noReadingReason);
        debug->log(where + QStringLiteral(" unreadable - ") + noReadingReason, 0, debugMessage::warning);
        result(input + QStringLiteral("Stale"), true);
    } else {
        return outcome;
    }
    if (!CDS)
        return outcome;
    // One alarm per card, naming each register that cannot be read and why.
    const QString alarm = alarmName(QStringLiteral("Unreadable"));
    if (unreadable.isEmpty()) {
        CDS->alarms().clear(alarm);
        return outcome;
    }
    QStringList registers;
    for (auto it = unreadable.constBegin(); it != unreadable.constEnd(); ++it)
        registers.append(QStringLiteral("register 0x%1 (%2) %3")
                .arg(it.key(), 2, 16, QLatin1Char('0'))
                .arg(inputOf(it.key()), it.value()));
    CDS->alarms().raise(alarm,
        QStringLiteral("Card %1 unreadable: %2").arg(storagePrepend, registers.join(QStringLiteral(", "))), name);
    return outcome;
}

bool boilerSwitchBoard::demand(const QString &key, bool *found) const
{
    bool known = false;
    const datastoreElementType element = CDS ? CDS->queryElement(storagePrepend + key, &known) : datastoreElementType();
    if (found)
        *found = known;
    return known && element.value.toBool();
}

bool boilerSwitchBoard::writeRelays(bool pump, bool boiler)
{
    // The pump goes on before the boiler, and the boiler off before the pump:
    // a firing boiler without circulation overheats its exchanger. A write the
    // bus refuses ends the sequence, so the second relay never follows alone.
    // Both go in one request, which stops at the first write refused.
    unsigned char pumpByte = pump ? 1 : 0;
    unsigned char boilerByte = boiler ? 1 : 0;
    const i2cRegisterTransfer pumpWrite { regRelay1, false, &pumpByte, 1, -1 };
    const i2cRegisterTransfer boilerWrite { regRelay2, false, &boilerByte, 1, -1 };
    i2cRegisterTransfer writes[2] = { boiler ? pumpWrite : boilerWrite, boiler ? boilerWrite : pumpWrite };
    prefetch(writes, 2);
    const bool done = setRelay(writes[0].reg, *writes[0].data != 0) != busFailed
        && setRelay(writes[1].reg, *writes[1].data != 0) != busFailed;
    forget();
    return done;
}

bool boilerSwitchBoard::switchRelays(bool pump, bool boiler)
{
    if (!i2cBus) {
        failure = QStringLiteral("No I2C bus configured");
        return false;
    }
    const i2cTransaction transaction(i2cBus, cardAddress);
    if (!transaction.isReady()) {
        failure = transaction.failure();
        debug->log(failure, -1, debugMessage::warning);
        return false;
    }
    return writeRelays(pump, boiler);
}

bool boilerSwitchBoard::switchesOutput(const QString &prefix, const QString &outputKey)
{
    return !prefix.isEmpty() && outputKey.startsWith(prefix + QStringLiteral("Power"));
}

template <typename Attempt> boilerSwitchBoard::access boilerSwitchBoard::retry(int reg, Attempt attempt)
{
    access outcome = busFailed;
    for (int i = 0; i < attempts; ++i) {
        if (i > 0)
            QThread::msleep(static_cast<unsigned long>(m_retryWaitMs));
        outcome = attempt(i == 0);
        if (outcome == valid)
            return valid;
    }
    // The last attempt decides: a card that answered at the end is still there.
    if (outcome == busFailed)
        failure = QStringLiteral("register 0x%1: %2").arg(reg, 2, 16, QLatin1Char('0')).arg(i2cBus->errorString());
    return outcome;
}

boilerSwitchBoard::access boilerSwitchBoard::measureUI8(int reg, unsigned char *result)
{
    const access outcome
        = retry(reg, [this, reg, result](bool first) { return readCard(reg, 1, result, first) ? valid : busFailed; });
    // 0xFF is the card's answer when it has no valid reading.
    if (outcome != valid || *result != 0xFF)
        return outcome;
    noReadingReason = QStringLiteral("0xFF");
    return noReading;
}

boilerSwitchBoard::access boilerSwitchBoard::measureFloat(int reg, double *result, float min, float max)
{
    float value = 0.0f;
    const access outcome = retry(reg, [this, reg, &value](bool first) {
        unsigned char bytes[4] = {};
        if (!readCard(reg, 4, bytes, first))
            return busFailed;
        // Least significant byte first, whatever the host's byte order.
        const quint32 bits
            = quint32(bytes[0]) | (quint32(bytes[1]) << 8) | (quint32(bytes[2]) << 16) | (quint32(bytes[3]) << 24);
        std::memcpy(&value, &bits, sizeof(value));
        if (std::isfinite(value) && value > lowestAccepted)
            return valid;
        if (bits == 0xFFFFFFFFu)
            noReadingReason = QStringLiteral("0xFF");
        else if (!std::isfinite(value))
            noReadingReason = QStringLiteral("not a number");
        else
            noReadingReason = QStringLiteral("%1 out of range").arg(static_cast<double>(value));
        return noReading;
    });
    if (outcome != valid)
        return outcome;
    *result = value;
    // Compared in single precision, so the card's 3.9 is within 0 to 3.9.
    if (value >= min && value <= max)
        return valid;
    noReadingReason = QStringLiteral("%1 out of range").arg(static_cast<double>(value));
    return noReading;
}

boilerSwitchBoard::access boilerSwitchBoard::setRelay(int reg, bool state)
{
    unsigned char byte = state ? 1 : 0;
    return retry(reg, [this, reg, &byte](bool first) {
        if (const i2cRegisterTransfer *sent = first ? prefetched(reg) : nullptr)
            return sent->succeeded() ? valid : busFailed;
        return i2cBus->writeRegister(reg, 1, &byte) ? valid : busFailed;
    });
}

void boilerSwitchBoard::prefetch(i2cRegisterTransfer *transfers, int count)
{
    batch = transfers;
    batchRan = i2cBus->transferRegisters(transfers, count);
}

void boilerSwitchBoard::forget()
{
    batch = nullptr;
    batchRan = 0;
}

const i2cRegisterTransfer *boilerSwitchBoard::prefetched(int reg) const
{
    for (int i = 0; i < batchRan; ++i) {
        if (batch[i].reg == reg)
            return &batch[i];
    }
    return nullptr;
}

bool boilerSwitchBoard::readCard(int reg, int nBytes, unsigned char *data, bool first)
{
    if (const i2cRegisterTransfer *read = first ? prefetched(reg) : nullptr) {
        if (!read->succeeded())
            return false;
        std::memcpy(data, read->data, static_cast<size_t>(nBytes));
        return true;
    }
    return i2cBus->readRegister(reg, nBytes, data);
}
