#include "instrument.h"

#include <QTimer>

#include "debugComponent.h"
#include "interface.h"
#include "xmlConfig.h"

instrument::instrument(datastore *centralDataStore, QList<interface *> *ifList, QObject *parent)
    : QObject(parent),
      debug(new debugComponent()),
      name(QStringLiteral("Instrument")),
      control(nullptr),
      CDS(centralDataStore),
      iface(nullptr),
      parse(nullptr),
      proto(nullptr),
      commsHealthCheck(nullptr),
      ifaceList(ifList)
{
    debug->configure(QStringLiteral("Instrument"), 10000, -1);
}

instrument::~instrument() = default;

void instrument::configure(QDomElement element)
{
    if (xmlConfig::tag(element) != QLatin1String("instrument")) {
        debug->log(QStringLiteral("This is not an instrument configuration block"));
        return;
    }

    const QList<QDomElement> children = xmlConfig::children(element);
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
        if (iface) {
            iface->attachSignals(this);
            debug->addChild(iface->debug);
        }
    }

    configXML = element;
}

void instrument::configureInstrument(QDomElement element)
{
    Q_UNUSED(element)
}

void instrument::start()
{
    configureInstrument(configXML);
    if (!iface) {
        debug->log(QStringLiteral("Interface not defined for instrument"));
        return;
    }
    if (!iface->open(QIODevice::ReadWrite))
        debug->log(QStringLiteral("Failed to open instrument port - ") + iface->errorString());
    commsHealthCheck = new QTimer(this);
    commsHealthCheck->setInterval(5000);
    connect(commsHealthCheck, &QTimer::timeout, this, &instrument::checkComms);
}

void instrument::stop()
{
}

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

void instrument::decoderResult(QString key, QVariant value)
{
    Q_EMIT resultAvailable(storagePrepend + key, value);
}

void instrument::checkComms()
{
    const QString error = iface->errorString();
    debug->log(QStringLiteral("Instrument port error string:"));
    debug->log(error);
    if (error == QLatin1String("No error") || error == QLatin1String("Operation timed out"))
        return;
    debug->log(QStringLiteral("Instrument port has an error - ") + error);
    debug->log(QStringLiteral("Trying to reconnect"));
    iface->close();
    if (iface->open(QIODevice::ReadWrite))
        debug->log(QStringLiteral("Successfully opened instrument port"));
    else
        debug->log(QStringLiteral("Failed to open instrument port"));
}
