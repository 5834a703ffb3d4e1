/*
 * Puts a bus server and a client interface at the two ends of one socket file, starting the server
 * before the interface is configured with its path.
 */
#include "virtualBus.h"

#include <QDomDocument>

#include "i2cBusServer.h"
#include "i2cBusThread.h"
#include "i2cInterface.h"

virtualBus::virtualBus() : m_bus(std::make_unique<i2cInterface>()) { }

virtualBus::~virtualBus()
{
    m_bus.reset();
    m_thread.reset();
}

bool virtualBus::start(const QString &name)
{
    if (!m_dir.isValid())
        return false;
    m_thread = std::make_unique<i2cBusThread>();
    if (!m_thread->start(socketPath()))
        return false;
    QDomDocument doc;
    // Both values become XML text, so a name such as a<b must be escaped or the document would not
    // parse.
    doc.setContent(QStringLiteral("<interface type=\"i2c\"><name>%1</name><device>%2</device></interface>")
            .arg(name.toHtmlEscaped(), socketPath().toHtmlEscaped()));
    m_bus->configure(doc.documentElement());
    return true;
}

void virtualBus::stop()
{
    // The thread object is kept, so server() still asks it afterwards.
    if (m_thread)
        m_thread->stop();
}

i2cBusServer *virtualBus::server() const
{
    return m_thread ? m_thread->server() : nullptr;
}

QString virtualBus::socketPath() const
{
    return m_dir.filePath(QStringLiteral("bus.sock"));
}
