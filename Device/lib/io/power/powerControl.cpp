#include "powerControl.h"

#include <QTimer>

#include "configReport.h"
#include "datastore.h"
#include "debugComponent.h"
#include "expression.h"
#include "gpioChipLine.h"
#include "gpioInterface.h"
#include "xmlConfig.h"

namespace
{

// The one off-mode that lets a device switched on once at start go off again.
const int onceOffMode = 3;
// The periodic off-mode in which only a rule switches off.
const int ruleOnlyOffMode = 4;

} // namespace

powerControl::powerControl(QObject *parent)
    : QObject(parent),
      debug(std::make_unique<debugComponent>()),
      power(false),
      pin(-1),
      powerOnMode(0),
      powerOffMode(onceOffMode),
      powerOnInterval(600000),
      powerOffInterval(300000),
      powerOnTimer(nullptr),
      powerOffTimer(nullptr),
      gpio(new gpioInterface())
{
    debug->configure(QStringLiteral("Power Control"), 60, -1);
}

powerControl::~powerControl()
{
    delete powerOnTimer;
    delete powerOffTimer;
    qDeleteAll(rule);
    // The log components stay: the log tree keeps pointers to them for the
    // life of the program.
    delete gpio;
}

void powerControl::configure(QDomElement xml)
{
    if (xmlConfig::tag(xml) != QLatin1String("power"))
        return;
    configReport::declareKeys(xml,
        { QStringLiteral("pin"), QStringLiteral("chip"), QStringLiteral("line"), QStringLiteral("invert"),
            QStringLiteral("on"), QStringLiteral("off") });
    for (const QDomElement &child : xmlConfig::children(xml)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("pin"))
            setPin(child);
        else if (key == QLatin1String("chip"))
            chipName = child.text().trimmed();
        else if (key == QLatin1String("line"))
            lineName = child.text().trimmed();
        else if (key == QLatin1String("invert"))
            gpio->invert = child.text().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        else if (key == QLatin1String("on"))
            configureOn(child);
        else if (key == QLatin1String("off"))
            configureOff(child);
    }
    // A chip and a line name the switch together; the line wins over a sysfs pin.
    if (!chipName.isEmpty() && !lineName.isEmpty()) {
        chipLine = std::make_unique<gpioChipLine>(chipName, lineName, gpio->debug.get());
        pin = -1;
    } else if (!chipName.isEmpty() || !lineName.isEmpty()) {
        debug->log(QStringLiteral("A GPIO chip needs both chip and line, no supply switch"), -1, debugMessage::warning);
    }
}

QString powerControl::switchName() const
{
    return chipLine ? chipLine->describe() : QStringLiteral("Pin %1").arg(pin);
}

void powerControl::drive(bool on)
{
    if (chipLine)
        chipLine->set(on, gpio->invert);
    else
        gpio->set(pin, on);
}

void powerControl::setPin(const QDomElement &child)
{
    // A pin that is not a kernel GPIO number would otherwise read as 0 and
    // switch whatever hangs on GPIO 0.
    bool ok = false;
    const int number = child.text().trimmed().toInt(&ok);
    if (ok && number >= 0) {
        pin = number;
        return;
    }
    pin = -1;
    debug->log(xmlConfig::refuse(child, QStringLiteral("Invalid pin \"%1\", no supply switch").arg(child.text())), -1,
        debugMessage::warning);
}

void powerControl::configureOn(const QDomElement &xml)
{
    configReport::declareKeys(xml, { QStringLiteral("mode"), QStringLiteral("interval") });
    for (const QDomElement &child : xmlConfig::children(xml)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("mode"))
            powerOnMode = xmlConfig::toInt(child);
        else if (key == QLatin1String("interval"))
            setPowerOnInterval(child);
    }
}

void powerControl::setPowerOnInterval(const QDomElement &child)
{
    // The power-on timer repeats: below 1 ms it would fire without pause and,
    // with a timed switch-off, chatter the supply on and off.
    QString problem;
    powerOnInterval = xmlConfig::readPositiveMs(child, powerOnInterval, &problem);
    debug->logProblem(problem);
}

void powerControl::configureOff(const QDomElement &xml)
{
    configReport::declareKeys(xml, { QStringLiteral("mode"), QStringLiteral("interval"), QStringLiteral("rule") });
    for (const QDomElement &child : xmlConfig::children(xml)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("mode")) {
            powerOffMode = xmlConfig::toInt(child);
        } else if (key == QLatin1String("interval")) {
            // 0 switches off at once; a negative interval would never start the timer.
            QString problem;
            powerOffInterval = xmlConfig::readDelayMs(child, powerOffInterval, &problem);
            debug->logProblem(problem);
        } else if (key == QLatin1String("rule")) {
            auto *r = new expression();
            r->configure(child);
            rule.append(r);
        }
    }
}

void powerControl::setDataStore(datastore *store)
{
    if (!store)
        return;
    // Handed over once per instrument and again before start: one feed only.
    connect(store, &datastore::dataUpdated, this, &powerControl::dataFeed, Qt::UniqueConnection);
    for (expression *r : qAsConst(rule))
        r->assignDatastore(store);
}

void powerControl::start()
{
    // A power control is shared by every instrument on its interface; the
    // first start is the one that counts.
    if (isStarted())
        return;
    powerOnTimer = new QTimer();
    powerOnTimer->setInterval(powerOnInterval);
    powerOffTimer = new QTimer();
    powerOffTimer->setInterval(powerOffInterval);
    powerOffTimer->setSingleShot(true);
    debug->addChild(gpio->debug.get());
    connect(powerOnTimer, &QTimer::timeout, this, &powerControl::powerOn);
    connect(powerOffTimer, &QTimer::timeout, this, &powerControl::powerOff);

    debug->log(switchName(), 2);
    debug->log(QStringLiteral("Power system started"));
    if (powerOnMode != 0)
        powerOnTimer->start();
    powerOn();
}

void powerControl::powerOn()
{
    if (!hasPin() || power)
        return;
    if (powerOnMode != 0 && powerOffMode != ruleOnlyOffMode && powerOffTimer)
        powerOffTimer->start();
    beforePowerOn();
    m_powerOnTime = QDateTime::currentDateTimeUtc();
    power = true;
    debug->log(switchName() + QStringLiteral(" - Power on"), 2);
    Q_EMIT resultAvailable(QStringLiteral("power"), true);
    drive(true);
    afterPowerOn();
    Q_EMIT powerIsOn();
}

void powerControl::powerOff()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!hasPin() || (powerOnMode == 0 && powerOffMode != onceOffMode) || !power)
        return;
    if (powerOffTimer)
        powerOffTimer->stop();
    beforePowerOff();
    power = false;
    Q_EMIT resultAvailable(QStringLiteral("powerOnDuration"), static_cast<int>(m_powerOnTime.secsTo(now)));
    debug->log(switchName() + QStringLiteral(" - Power off"), 2);
    Q_EMIT resultAvailable(QStringLiteral("power"), false);
    drive(false);
    afterPowerOff();
    Q_EMIT powerIsOff();
}

void powerControl::dataFeed(datastoreElementType element)
{
    if (!power)
        return;
    bool matched = false;
    for (int i = 0; i < rule.size(); ++i) {
        bool ok = false;
        const bool result = rule.at(i)->evaluateBool(element.key, element.value, &ok);
        debug->log(QStringLiteral("Rule[%1] Result %2 - OK %3").arg(i).arg(result ? 1 : 0).arg(ok ? 1 : 0), 2);
        if (!ok)
            debug->log(
                QStringLiteral("Rule[%1] failed - %2").arg(i).arg(rule.at(i)->lastError()), 2, debugMessage::warning);
        matched = matched || (ok && result);
    }
    if (power && matched) {
        debug->log(QStringLiteral("Power off condition rules matched"), 2);
        powerOff();
    }
}

void powerControl::beforePowerOn() { }

void powerControl::afterPowerOn() { }

void powerControl::beforePowerOff() { }

void powerControl::afterPowerOff() { }
