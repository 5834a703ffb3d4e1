/*
 * Connects a decoder to its packet source and, when asked, prints the packets that arrive. The
 * constructor finds out whether the source is a protocol or a parser and connects its dataOut to
 * decode(); any other object is left unconnected. Since decode() is virtual, the connection
 * reaches a subclass's override.
 */
#include "decoder.h"

#include <cstdio>

#include "debugComponent.h"
#include "parser.h"
#include "protocol.h"
#include "xmlConfig.h"

decoder::decoder(QObject *source, QObject *parent)
    : QObject(parent),
      debug(std::make_unique<debugComponent>()),
      name(QStringLiteral("decoder")),
      ioProtocol(source),
      tracing(false)
{
    debug->configure(QStringLiteral("Decoder"), 20000, 1);
    debug->disable();
    if (auto *p = qobject_cast<protocol *>(ioProtocol))
        connect(p, &protocol::dataOut, this, &decoder::decode);
    else if (auto *p = qobject_cast<parser *>(ioProtocol))
        connect(p, &parser::dataOut, this, &decoder::decode);
}

decoder::~decoder() = default;

void decoder::configure(QDomElement xml)
{
    for (const QDomElement &child : xmlConfig::children(xml)) {
        // The element's presence is enough to turn tracing on; its text is not looked at.
        if (xmlConfig::tag(child) == QLatin1String("debug")) {
            debug->enable();
            tracing = true;
        }
    }
}

void decoder::decode(QByteArray data)
{
    if (tracing)
        std::printf("Decoding : %s\n", data.constData());
}
