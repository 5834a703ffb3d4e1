#include "serialInterface.h"

#include <QSerialPort>
#include <QTimer>

#include "configReport.h"
#include "debugComponent.h"
#include "xmlConfig.h"

serialInterface::serialInterface(QObject *parent) : interface(parent), port(nullptr)
{
    devType = QStringLiteral("Serial");
    devName = QStringLiteral("SerialInterface");
    debug->configure(QStringLiteral("Serial Interface"), 220, -1);
}

serialInterface::~serialInterface()
{
    delete port;
}

void serialInterface::configureInterface(QDomElement xml)
{
    configReport::declareKeys(xml,
        { QStringLiteral("device"), QStringLiteral("baud"), QStringLiteral("databits"), QStringLiteral("parity"),
            QStringLiteral("stopbits"), QStringLiteral("flow") });
    configXML = xml;
}

int serialInterface::handle()
{
    return port ? port->handle() : -1;
}

bool serialInterface::canReturnHandle()
{
    return true;
}

void serialInterface::configureInterfacePrivate()
{
    port = new QSerialPort();
    for (const QDomElement &child : xmlConfig::children(configXML)) {
        const QString key = xmlConfig::tag(child);
        const QString value = child.text().toLower();
        if (key == QLatin1String("device")) {
            m_url = child.text();
            port->setPortName(m_url);
        } else if (key == QLatin1String("baud")) {
            m_speed = xmlConfig::toInt(child);
            port->setBaudRate(m_speed);
        } else if (key == QLatin1String("databits")) {
            const int bits = xmlConfig::toInt(child);
            if (bits >= 5 && bits <= 8)
                port->setDataBits(static_cast<QSerialPort::DataBits>(bits));
        } else if (key == QLatin1String("parity")) {
            if (value == QLatin1String("n") || value == QLatin1String("none"))
                port->setParity(QSerialPort::NoParity);
            else if (value == QLatin1String("o") || value == QLatin1String("odd"))
                port->setParity(QSerialPort::OddParity);
            else if (value == QLatin1String("e") || value == QLatin1String("even"))
                port->setParity(QSerialPort::EvenParity);
            else if (value == QLatin1String("m") || value == QLatin1String("mark"))
                port->setParity(QSerialPort::MarkParity);
            else if (value == QLatin1String("s") || value == QLatin1String("space"))
                port->setParity(QSerialPort::SpaceParity);
        } else if (key == QLatin1String("stopbits")) {
            if (value == QLatin1String("1"))
                port->setStopBits(QSerialPort::OneStop);
            else if (value == QLatin1String("1.5"))
                port->setStopBits(QSerialPort::OneAndHalfStop);
            else if (value == QLatin1String("2"))
                port->setStopBits(QSerialPort::TwoStop);
        } else if (key == QLatin1String("flow")) {
            if (value == QLatin1String("n") || value == QLatin1String("none"))
                port->setFlowControl(QSerialPort::NoFlowControl);
            else if (value == QLatin1String("h") || value == QLatin1String("hardware"))
                port->setFlowControl(QSerialPort::HardwareControl);
            else if (value == QLatin1String("s") || value == QLatin1String("software"))
                port->setFlowControl(QSerialPort::SoftwareControl);
        }
    }
    stream = port;
}

bool serialInterface::open(QIODevice::OpenMode mode)
{
    debug->log(QStringLiteral("Attempting to open interface."));
    if (!port) {
        debug->log(QStringLiteral("Interface does not exist. Creating interface..."));
        configureInterfacePrivate();
    }
    ensureReconnectTimer();
    if (port->isOpen()) {
        debug->log(QStringLiteral("Interface is already open."));
        return true;
    }

    if (mode != QIODevice::NotOpen)
        m_mode = mode;
    debug->log(QStringLiteral("Opening interface at ") + m_url);
    if (port->open(m_mode)) {
        debug->log(QStringLiteral("Opened successfully"));
        deviceOpened();
        return true;
    }

    Q_EMIT resultAvailable(QStringLiteral("commsState"), QStringLiteral("Failed to open"));
    debug->log(QStringLiteral("Failed to open interface - ") + port->errorString(), -1, debugMessage::warning);
    debug->log(QStringLiteral("Will try again in %1 seconds").arg(retrySeconds()), -1, debugMessage::warning);
    armReconnectTimer();
    return false;
}
