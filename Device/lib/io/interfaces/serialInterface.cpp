/*
 * Runs a serial port from a loadable module as the `stream` of the base class. Configuration only
 * keeps the XML element; the first open turns it into settings, asks the module for a port and
 * publishes the port's device, which the inherited reads and writes then use. Later opens reuse
 * the settings and, once it exists, the port. Whether the port cannot be made or its device will
 * not open, the failure ends in the base class's retry timer, which calls open() again.
 */
#include "serialInterface.h"

#include <QTimer>

#include "configReport.h"
#include "debugComponent.h"
#include "moduleLoader.h"
#include "xmlConfig.h"

serialInterface::serialInterface(QObject *parent) : interface(parent)
{
    devType = QStringLiteral("Serial");
    devName = QStringLiteral("SerialInterface");
    debug->configure(QStringLiteral("Serial Interface"), 220, -1);
}

// The port and its device are destroyed before ~interface() runs, so the base destructor must not
// touch `stream`.
serialInterface::~serialInterface() = default;

void serialInterface::configureInterface(QDomElement xml)
{
    configReport::declareKeys(xml,
        { QStringLiteral("device"), QStringLiteral("baud"), QStringLiteral("databits"), QStringLiteral("parity"),
            QStringLiteral("stopbits"), QStringLiteral("flow") });
    configXML = xml;
}

int serialInterface::handle()
{
    // Before the first open there is no port yet, and the answer is -1, the same as for a closed
    // port.
    return port ? port->handle() : -1;
}

bool serialInterface::canReturnHandle()
{
    return true;
}

serialPortSettings serialInterface::readSettings()
{
    using parity = serialPortSettings::parityMode;
    using stopBits = serialPortSettings::stopBitsMode;
    using flow = serialPortSettings::flowMode;
    serialPortSettings read;
    for (const QDomElement &child : xmlConfig::children(configXML)) {
        const QString key = xmlConfig::tag(child);
        // Lowercased so that "Even" or "NONE" match below; the device name is taken from the text
        // as written, since paths can be case-sensitive.
        const QString value = child.text().toLower();
        if (key == QLatin1String("device")) {
            m_url = child.text();
            read.name = m_url;
        } else if (key == QLatin1String("baud")) {
            m_speed = xmlConfig::toInt(child);
            read.baud = m_speed;
        } else if (key == QLatin1String("databits")) {
            const int bits = xmlConfig::toInt(child);
            // A value such as 9 is dropped and dataBits stays 0, which means unset.
            if (bits >= 5 && bits <= 8)
                read.dataBits = bits;
        } else if (key == QLatin1String("parity")) {
            // A word that matches no branch leaves the parity unset; stop bits and flow control
            // below work the same way.
            if (value == QLatin1String("n") || value == QLatin1String("none"))
                read.parity = parity::none;
            else if (value == QLatin1String("o") || value == QLatin1String("odd"))
                read.parity = parity::odd;
            else if (value == QLatin1String("e") || value == QLatin1String("even"))
                read.parity = parity::even;
            else if (value == QLatin1String("m") || value == QLatin1String("mark"))
                read.parity = parity::mark;
            else if (value == QLatin1String("s") || value == QLatin1String("space"))
                read.parity = parity::space;
        } else if (key == QLatin1String("stopbits")) {
            if (value == QLatin1String("1"))
                read.stopBits = stopBits::one;
            else if (value == QLatin1String("1.5"))
                read.stopBits = stopBits::oneAndHalf;
            else if (value == QLatin1String("2"))
                read.stopBits = stopBits::two;
        } else if (key == QLatin1String("flow")) {
            if (value == QLatin1String("n") || value == QLatin1String("none"))
                read.flow = flow::none;
            else if (value == QLatin1String("h") || value == QLatin1String("hardware"))
                read.flow = flow::hardware;
            else if (value == QLatin1String("s") || value == QLatin1String("software"))
                read.flow = flow::software;
        }
    }
    return read;
}

void serialInterface::createPort(QString *error)
{
    if (!settings)
        settings = readSettings();
    // Looked up at every attempt: a module installed after a failed one is found
    // by the next retry.
    const auto create = reinterpret_cast<serialPortCreator>(
        moduleLoader::entry(QStringLiteral("serialport"), "hestavarCreateSerialPort", error));
    // `port` and `stream` both stay null here, and open() tests `port` before it uses `stream`.
    if (!create)
        return;
    port.reset(create(*settings));
    // The port owns this device and `stream` only borrows it. The two are set together, so open()
    // can take a non-null `port` as proof that `stream` is set.
    stream = port->device();
}

bool serialInterface::open(QIODevice::OpenMode mode)
{
    debug->log(QStringLiteral("Attempting to open interface."));
    QString error;
    if (!port) {
        debug->log(QStringLiteral("Interface does not exist. Creating interface..."));
        createPort(&error);
    }
    ensureReconnectTimer();
    // An open port is left as it is: the requested mode is not applied, and interfaceConnected()
    // is not sent a second time.
    if (port && stream->isOpen()) {
        debug->log(QStringLiteral("Interface is already open."));
        return true;
    }

    if (mode != QIODevice::NotOpen)
        m_mode = mode;
    debug->log(QStringLiteral("Opening interface at ") + m_url);
    if (port) {
        if (stream->open(m_mode)) {
            debug->log(QStringLiteral("Opened successfully"));
            deviceOpened();
            return true;
        }
        // Without a port, `error` keeps the reason createPort() gave, so the message below fits
        // either kind of failure.
        error = stream->errorString();
    }

    Q_EMIT resultAvailable(QStringLiteral("commsState"), QStringLiteral("Failed to open"));
    debug->log(QStringLiteral("Failed to open interface - ") + error, -1, debugMessage::warning);
    debug->log(QStringLiteral("Will try again in %1 seconds").arg(retrySeconds()), -1, debugMessage::warning);
    armReconnectTimer();
    return false;
}
