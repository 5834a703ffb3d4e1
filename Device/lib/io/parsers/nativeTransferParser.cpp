#include "nativeTransferParser.h"

#include <QtEndian>

namespace
{

const int headerSize = 6; // marker and total length
// The smallest element frame: header, key length, type and checksum.
const quint32 smallestFrame = 16;

} // namespace

nativeTransferParser::nativeTransferParser(interface *iface, QObject *parent) : parser(iface, parent)
{
    name = QStringLiteral("nativeDataTransferParser");
}

QByteArray nativeTransferParser::parseBuffer(int *result)
{
    *result = packetCut;
    if (buffer.size() < headerSize) {
        *result = needMoreData;
        return QByteArray();
    }
    const int start = buffer.indexOf(QByteArray("\xAB\xCD", 2));
    if (start < 0) {
        buffer.clear();
        *result = needMoreData;
        return QByteArray();
    }
    buffer.remove(0, start);
    // The marker may sit right at the end: wait for the length behind it.
    if (buffer.size() < headerSize) {
        *result = needMoreData;
        return QByteArray();
    }

    const quint32 length = qFromLittleEndian<quint32>(buffer.constData() + 2);
    // A length no frame can have, or one the buffer could never hold, would
    // stall the stream behind it: take it for garbage and look for the next marker.
    if (length < smallestFrame || length > qMax<quint32>(bufferLimit, smallestFrame)) {
        buffer.remove(0, 2);
        *result = markerDropped;
        return QByteArray();
    }
    if (static_cast<quint32>(buffer.size()) < length) {
        *result = needMoreData;
        return QByteArray();
    }
    const QByteArray packet = buffer.left(static_cast<int>(length));
    buffer.remove(0, static_cast<int>(length));
    return packet;
}

void nativeTransferParser::newDataInBuffer()
{
    for (;;) {
        int result = packetCut;
        const QByteArray packet = parseBuffer(&result);
        if (result == needMoreData)
            return;
        if (result == packetCut)
            Q_EMIT dataOut(packet);
    }
}
