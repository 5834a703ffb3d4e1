/*
 * Filters log messages by level and passes their encoded form to transmit, which a subclass
 * overrides to deliver them. Registrations skip the filter and are also kept, so registrations()
 * can return them later.
 */
#include "debugClient.h"

debugClient::debugClient(QObject *parent) : QObject(parent), logLevel(0) { }

debugClient::~debugClient() = default;

void debugClient::log(debugMessage message)
{
    QMutexLocker lock(&clientLock);
    if (outputRequired(message))
        transmit(message.createDebugMessage());
}

void debugClient::registerComponent(debugMessage message)
{
    QMutexLocker lock(&clientLock);
    const QByteArray encoded = message.createRegistrationMessage();
    componentRegMessage.append(encoded);
    transmit(encoded);
}

void debugClient::transmit(QByteArray message)
{
    Q_UNUSED(message)
}

QList<QByteArray> debugClient::registrations() const
{
    QMutexLocker lock(&clientLock);
    return componentRegMessage;
}

bool debugClient::outputRequired(const debugMessage &message) const
{
    // A logLevel of -1 lets everything through; 2 lets levels 0 to 2 through.
    return logLevel == -1 || message.level <= static_cast<unsigned int>(logLevel);
}

void debugClient::attach() { }

void debugClient::detach() { }
