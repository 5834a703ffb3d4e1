/*
 * Appends each arrival from an interface to one buffer, then hands control to newDataInBuffer,
 * which a subclass overrides to cut out packets. Reading begins only once the interface has
 * signalled interfaceConnected, and a full buffer makes room by losing its oldest bytes.
 */
#include "parser.h"

#include <cstdio>

#include "interface.h"

parser::parser(interface *source, QObject *parent)
    : QObject(parent), debug(false), name(QStringLiteral("Parser")), bufferLimit(0), iface(source)
{
    setBufferSize(1024);
    if (iface)
        connect(iface, &interface::interfaceConnected, this, &parser::interfaceConnected);
}

void parser::configure(QDomElement xml)
{
    // The base parser has no keys; derived parsers read their own.
    Q_UNUSED(xml)
}

void parser::setBufferSize(unsigned int size)
{
    trace("%s :: Request to set buffer size to %lld bytes\n", size);
    bufferLimit = size;
}

void parser::clearBuffer()
{
    if (debug)
        std::printf("%s :: Request to clear buffer\n", qPrintable(name));
    buffer.clear();
}

// The format must take the name as %s first, then one %lld.
void parser::trace(const char *format, long long value) const
{
    if (debug)
        std::printf(format, qPrintable(name), value);
}

void parser::interfaceConnected()
{
    // Made once: a re-open of the interface would otherwise add a second read per arrival.
    connect(iface, &interface::readyRead, this, &parser::readDataToBuffer, Qt::UniqueConnection);
}

void parser::readDataToBuffer()
{
    const QByteArray data = iface->readAll();
    trace("%s :: %lld bytes new data\n", data.size());
    const qint64 overrun = static_cast<qint64>(buffer.size()) + data.size() - bufferLimit;
    // With a limit of 1024, 1000 bytes held and 100 arriving, the overrun is 76 and the 76 oldest
    // bytes go. The arrival itself is not cut, so one above the limit is still stored whole.
    const int dropped = overrun > 0 ? static_cast<int>(qMin<qint64>(overrun, buffer.size())) : 0;
    buffer.remove(0, dropped);
    trace("%s :: Buffer overrun %lld bytes\n", dropped);
    buffer.append(data);
    trace("%s :: Buffer size %lld bytes\n", buffer.size());
    newDataInBuffer();
}

void parser::newDataInBuffer() { }
