/*
 * Gives derived protocols an inert base whose configure and start do nothing.
 */
#include "protocol.h"

protocol::protocol(interface *stream, QObject *parent)
    : QObject(parent), debug(false), name(QStringLiteral("protocol")), ioStream(stream)
{
}

void protocol::configure(QDomElement xml)
{
    Q_UNUSED(xml)
}

void protocol::start() { }
