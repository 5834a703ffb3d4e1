/*
 * Takes an instrument from its XML element to a working port and publishes its readings.
 * configure() reads the common keys, claims the named interface and keeps the element,
 * prepareStart() settles the interface's thread and power, and start() hands the element to
 * configureInstrument() before opening the port and wiring the decoders. Readings from the
 * interface, its power control and the decoders meet in decoderResult(), which re-emits them under
 * the instrument's prefix. configure() has to run before the other two, since they work from the
 * iface and configXML it sets.
 */
#include "instrument.h"

#include <QThread>
#include <QTimer>

#include "configReport.h"
#include "decoder.h"
#include "debugComponent.h"
#include "interface.h"
#include "powerControl.h"
#include "protocol.h"
#include "repeatedFailure.h"
#include "xmlConfig.h"

// readFailure is built on debug's raw pointer. Members are initialised in the order the header
// declares them and destroyed in reverse, so debug must stay declared before readFailure.
instrument::instrument(datastore *centralDataStore, QList<interface *> *ifList, QObject *parent)
    : QObject(parent),
      debug(std::make_unique<debugComponent>()),
      name(QStringLiteral("Instrument")),
      control(nullptr),
      CDS(centralDataStore),
      iface(nullptr),
      parse(nullptr),
      proto(nullptr),
      commsHealthCheck(nullptr),
      ifaceList(ifList),
      readFailure(std::make_unique<repeatedFailure>(debug.get()))
{
    readFailure->setSettle(60000);
    debug->configure(QStringLiteral("Instrument"), 10000, -1);
}

// Defined here because the header only forward-declares what its unique_ptr members own, and
// deleting those needs the complete types.
instrument::~instrument() = default;

QStringList instrument::configKeys() const
{
    return QStringList { QStringLiteral("active"), QStringLiteral("dataprepend"), QStringLiteral("name"),
        QStringLiteral("interface"), QStringLiteral("power") };
}

void instrument::configure(QDomElement element)
{
    // An instrument made by the program itself (the timers) has no block at all.
    if (element.isNull())
        return;
    if (xmlConfig::tag(element) != QLatin1String("instrument")) {
        debug->log(QStringLiteral("This is not an instrument configuration block"));
        return;
    }

    const QList<QDomElement> children = xmlConfig::children(element);
    // A pass of its own, so that the name is known before claim() hands it over, wherever it
    // stands in the block. Only "false", in any case, switches the instrument off; the return then
    // comes before an interface is claimed and leaves configXML null.
    for (const QDomElement &child : children) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("active") && child.text().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return;
        if (key == QLatin1String("dataprepend"))
            storagePrepend = child.text();
        else if (key == QLatin1String("name"))
            name = child.text();
    }

    for (const QDomElement &child : children) {
        if (xmlConfig::tag(child) != QLatin1String("interface"))
            continue;
        iface = getInterface(child.text());
        if (!iface)
            configReport::add(child, QStringLiteral("Interface \"%1\" is not defined before it").arg(child.text()));
        QString holder;
        if (iface && !iface->claim(this, name, &holder)) {
            // Its device, socket and timers live on the first instrument's
            // thread: a second one would drive them from its own.
            const QString refused
                = QStringLiteral("Interface %1 already serves instrument %2; a byte stream serves one "
                                 "instrument")
                      .arg(iface->name(), holder);
            debug->log(refused, -1, debugMessage::warning);
            configReport::add(child, refused);
            // From here a refused interface counts as none: its signals are not connected, its
            // power is not configured, and start() gives up after logging.
            iface = nullptr;
        }
        if (iface) {
            iface->power->setDataStore(CDS);
            // The interface and its power control report to whoever uses them.
            connect(iface->power, &powerControl::resultAvailable, this, &instrument::decoderResult);
            connect(iface, &interface::resultAvailable, this, &instrument::decoderResult);
            debug->addChild(iface->debug.get());
        }
    }

    // Read after the interface pass, so a "power" element may stand before the "interface" it
    // belongs to.
    for (const QDomElement &child : children) {
        if (iface && xmlConfig::tag(child) == QLatin1String("power"))
            iface->power->configure(child);
    }

    configXML = element;
}

// Subclasses override this to read their own keys; start() calls it, not configure().
void instrument::configureInstrument(QDomElement element)
{
    Q_UNUSED(element)
}

void instrument::prepareStart(QThread *workerThread)
{
    // Qt lets an object be pushed only from the thread it lives on. The comparison below keeps to
    // that and also makes the move happen once.
    if (!iface)
        return;
    // The first instrument to start takes a byte-stream interface along, so
    // that its device, socket and retry timers live on that instrument's thread.
    if (iface->followsInstrumentThread() && iface->thread() == QThread::currentThread())
        iface->moveToThread(workerThread);

    // The first instrument on an interface starts its power control, if a pin
    // is configured, after handing the store over again so that rules
    // configured since the first hand-over have it too.
    powerControl *power = iface->power;
    if (power->hasPin() && !power->isStarted()) {
        power->setDataStore(CDS);
        power->start();
    }
}

bool instrument::openInterface()
{
    if (iface->open(QIODevice::ReadWrite))
        return true;
    debug->log(QStringLiteral("Failed to open instrument port - ") + iface->errorString(), -1, debugMessage::warning);
    return false;
}

void instrument::start()
{
    configureInstrument(configXML);
    if (!iface) {
        debug->log(QStringLiteral("Interface not defined for instrument"), -1, debugMessage::warning);
        return;
    }
    // A failed open does not end the start: the protocol and the decoders are still set up.
    openInterface();
    if (proto)
        proto->start();
    for (decoder *d : qAsConst(decode)) {
        debug->addChild(d->debug.get());
        connect(d, &decoder::resultAvailable, this, &instrument::decoderResult);
    }
    commsHealthCheck = new QTimer(this);
    commsHealthCheck->setInterval(5000);
    connect(commsHealthCheck, &QTimer::timeout, this, &instrument::checkComms);
}

void instrument::stop() { }

// Names match exactly, case included; of two interfaces with the same name the first in the list
// is returned.
interface *instrument::getInterface(const QString &interfaceName) const
{
    if (!ifaceList)
        return nullptr;
    for (interface *i : qAsConst(*ifaceList)) {
        if (i->name() == interfaceName)
            return i;
    }
    return nullptr;
}

// The prefix is joined without a separator: "ds18b20" and "temperature" give "ds18b20temperature".
void instrument::decoderResult(QString key, QVariant value)
{
    Q_EMIT resultAvailable(storagePrepend + key, value);
}

void instrument::checkComms()
{
    const QString error = iface->errorString();
    debug->log(QStringLiteral("Instrument port error string:"), -1, debugMessage::warning);
    debug->log(error, -1, debugMessage::warning);
    // Decided by the exact text: any other wording closes and reopens the port. iface must be set,
    // as it is used unchecked.
    if (error == QLatin1String("No error") || error == QLatin1String("Operation timed out"))
        return;
    debug->log(QStringLiteral("Instrument port has an error - ") + error, -1, debugMessage::warning);
    debug->log(QStringLiteral("Trying to reconnect"));
    iface->close();
    if (iface->open(QIODevice::ReadWrite))
        debug->log(QStringLiteral("Successfully opened instrument port"));
    else
        debug->log(QStringLiteral("Failed to open instrument port"), -1, debugMessage::warning);
}
