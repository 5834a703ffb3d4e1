#include "boilerSwitchBoard.h"

#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstring>

#include "datastore.h"
#include "debugComponent.h"
#include "i2cInterface.h"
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

const float maxPressure = 3.9f;
const float maxFlowrate = 50.0f;
const float maxCurrent = 15.0f;
// The card reads slightly below zero when idle; anything lower is not a reading.
const float lowestAccepted = -0.1f;

} // namespace

boilerSwitchBoard::boilerSwitchBoard(datastore *centralDataStore, QList<interface *> *ifList, QObject *parent)
    : instrument(centralDataStore, ifList, parent),
      m_ch1Default(false),
      m_ch2Default(false),
      r1sns(0),
      r2sns(0),
      m_sampleInterval(defaultPeriodMs),
      sampleTimer(nullptr),
      i2cBus(nullptr),
      m_retryWaitMs(10)
{
    name = QStringLiteral("boilerswitchboard");
    storagePrepend = QStringLiteral("boiler");
    debug->configure(QStringLiteral("Boiler Switch Board"), 10005, -1);
}

void boilerSwitchBoard::configureInstrument(QDomElement element)
{
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("interface")) {
            // Only an I2C bus will do; any other interface of that name counts as none.
            i2cBus = qobject_cast<i2cInterface *>(getInterface(child.text()));
        } else if (key == QLatin1String("chan1default")) {
            m_ch1Default = xmlConfig::toInt(child) != 0;
        } else if (key == QLatin1String("chan2default")) {
            m_ch2Default = xmlConfig::toInt(child) != 0;
        } else if (key == QLatin1String("chan1name")) {
            Q_EMIT channelNamed(1, child.text());
        } else if (key == QLatin1String("chan2name")) {
            Q_EMIT channelNamed(2, child.text());
        } else if (key == QLatin1String("period")) {
            const int period = xmlConfig::toInt(child);
            // A zero or negative period would poll the bus without pause.
            if (period > 0) {
                m_sampleInterval = period;
            } else {
                m_sampleInterval = defaultPeriodMs;
                debug->log(QStringLiteral("Invalid period \"%1\", polling every %2 ms")
                               .arg(child.text())
                               .arg(defaultPeriodMs));
            }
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
    if (!i2cBus) {
        debug->log(QStringLiteral("No I2C bus configured. Will not start instrument"));
        return;
    }
    // The common "interface" key has usually attached the bus's component already.
    if (!debug->childComponents().contains(i2cBus->debug))
        debug->addChild(i2cBus->debug);

    sampleTimer = new QTimer(this);
    sampleTimer->setInterval(m_sampleInterval);
    sampleTimer->start();
    connect(sampleTimer, &QTimer::timeout, this, &boilerSwitchBoard::takeSample);

    decoderResult(QStringLiteral("Power1Demand"), m_ch1Default);
    decoderResult(QStringLiteral("Power2Demand"), m_ch2Default);
    setRelay(regRelay1, m_ch1Default);
    setRelay(regRelay2, m_ch2Default);
}

void boilerSwitchBoard::stop()
{
    if (!i2cBus)
        return;
    // No poll may switch a relay back on after this.
    if (sampleTimer)
        sampleTimer->stop();
    // Channel 2 carries the boiler and channel 1 the pump: the boiler goes off
    // first so that it never runs without circulation, not even for one write.
    setRelay(regRelay2, false);
    setRelay(regRelay1, false);
}

void boilerSwitchBoard::takeSample()
{
    if (!i2cBus)
        return;
    unsigned char status = 0;
    if (measureUI8(regPressure1Status, &status))
        publishPressureState(QStringLiteral("1"), status);
    if (measureUI8(regPressure2Status, &status))
        publishPressureState(QStringLiteral("2"), status);
    publishFloat(regPressure1, QStringLiteral("Pressure1"), 0.0f, maxPressure);
    publishFloat(regPressure2, QStringLiteral("Pressure2"), 0.0f, maxPressure);
    publishFloat(regFlowrate1, QStringLiteral("Flowrate1"), 0.0f, maxFlowrate);
    publishFloat(regFlowrate2, QStringLiteral("Flowrate2"), 0.0f, maxFlowrate);
    publishFloat(regCurrent1, QStringLiteral("Current1"), -maxCurrent, maxCurrent);
    publishFloat(regCurrent2, QStringLiteral("Current2"), -maxCurrent, maxCurrent);
    publishControl(regRelay1Readback, QStringLiteral("Power1Control"));
    publishControl(regRelay2Readback, QStringLiteral("Power2Control"));
    debounceSense(regSense1, r1sns, QStringLiteral("Power1Sense"));
    debounceSense(regSense2, r2sns, QStringLiteral("Power2Sense"));
    followDemand(regRelay1, QStringLiteral("Power1Demand"));
    followDemand(regRelay2, QStringLiteral("Power2Demand"));
}

void boilerSwitchBoard::publishPressureState(const QString &channel, unsigned char status)
{
    const QString prefix = QStringLiteral("Prs") + channel;
    decoderResult(prefix + QStringLiteral("State"), static_cast<int>(status));
    decoderResult(prefix + QStringLiteral("Fault"), (status & 0x01) != 0);
    decoderResult(prefix + QStringLiteral("Low"), (status & 0x02) != 0);
    decoderResult(prefix + QStringLiteral("OK"), (status & 0x04) != 0);
    decoderResult(prefix + QStringLiteral("High"), (status & 0x08) != 0);
}

void boilerSwitchBoard::publishFloat(int reg, const QString &key, float min, float max)
{
    double value = 0.0;
    if (measureFloat(reg, &value, min, max))
        decoderResult(key, value);
}

void boilerSwitchBoard::publishControl(int reg, const QString &key)
{
    unsigned char state = 0;
    if (measureUI8(reg, &state))
        decoderResult(key, state != 0);
}

void boilerSwitchBoard::debounceSense(int reg, qint8 &counter, const QString &key)
{
    unsigned char sense = 0;
    if (!measureUI8(reg, &sense))
        return;
    if (sense == 0)
        --counter;
    else if (sense == 1)
        ++counter;
    if (counter < -5) {
        counter = -6;
        decoderResult(key, false);
    } else if (counter > 5) {
        counter = 6;
        decoderResult(key, true);
    }
}

void boilerSwitchBoard::followDemand(int reg, const QString &key)
{
    bool demand = false;
    if (CDS) {
        bool found = false;
        const datastoreElementType element = CDS->queryElement(storagePrepend + key, &found);
        demand = found && element.value.toBool();
    }
    setRelay(reg, demand);
}

bool boilerSwitchBoard::measureUI8(int reg, unsigned char *result)
{
    if (!transaction([this, reg, result]() { return i2cBus->readRegister(reg, 1, result); }))
        return false;
    // 0xFF is the card's answer when it has no valid reading.
    return *result != 0xFF;
}

bool boilerSwitchBoard::measureFloat(int reg, double *result, float min, float max)
{
    float value = 0.0f;
    const bool accepted = transaction([this, reg, &value]() {
        unsigned char bytes[4] = {};
        if (!i2cBus->readRegister(reg, 4, bytes))
            return false;
        // Least significant byte first, whatever the host's byte order.
        const quint32 bits
            = quint32(bytes[0]) | (quint32(bytes[1]) << 8) | (quint32(bytes[2]) << 16) | (quint32(bytes[3]) << 24);
        std::memcpy(&value, &bits, sizeof(value));
        return std::isfinite(value) && value > lowestAccepted;
    });
    if (!accepted)
        return false;
    *result = value;
    // Compared in single precision, so the card's 3.9 is within 0 to 3.9.
    return value >= min && value <= max;
}

bool boilerSwitchBoard::setRelay(int reg, bool state)
{
    unsigned char byte = state ? 1 : 0;
    return transaction([this, reg, &byte]() { return i2cBus->writeRegister(reg, 1, &byte); });
}

bool boilerSwitchBoard::transaction(const std::function<bool()> &attempt)
{
    if (!i2cBus->grabBus()) {
        debug->log(QStringLiteral("Failed to grab I2C bus"));
        return false;
    }
    if (!i2cBus->setAddress(cardAddress)) {
        debug->log(QStringLiteral("Failed to set address on I2C bus"));
        i2cBus->releaseBus();
        return false;
    }
    bool done = false;
    for (int i = 0; i < attempts && !done; ++i) {
        done = attempt();
        if (!done)
            QThread::msleep(static_cast<unsigned long>(m_retryWaitMs));
    }
    i2cBus->releaseBus();
    return done;
}
