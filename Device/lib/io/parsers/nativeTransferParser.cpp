#include "nativeTransferParser.h"

#include <QtEndian>

#include "datastoreElementType.h"

namespace
{

const int headerSize = 6; // marker and total length
// The smallest element frame: header, key length, type and checksum.
const quint32 smallestFrame = 16;

} // namespace

nativeTransferParser::nativeTransferParser(interface *iface, QObject *parent) : parser(iface, parent), consumed(0)
{
    name = QStringLiteral("nativeDataTransferParser");
}

QByteArray nativeTransferParser::parseBuffer(int *result)
{
    *result = packetCut;
    const int start = buffer.indexOf(QByteArray("\xAB\xCD", 2), consumed);
    if (start < 0) {
        // A marker's first byte at the very end may have its second in the next read.
        consumed = buffer.endsWith('\xAB') ? buffer.size() - 1 : buffer.size();
        return waitForData(result);
    }
    consumed = start;
    // The marker may sit right at the end: wait for the length behind it.
    if (buffer.size() - consumed < headerSize)
        return waitForData(result);

    const char *frame = buffer.constData() + consumed;
    const quint32 length = qFromLittleEndian<quint32>(frame + 2);
    // A length no frame can have, or one the buffer could never hold, would
    // stall the stream behind it: take it for garbage and look for the next marker.
    if (length < smallestFrame || length > qMax<quint32>(bufferLimit, smallestFrame)) {
        consumed += 2;
        *result = markerDropped;
        return QByteArray();
    }
    if (static_cast<quint32>(buffer.size() - consumed) < length)
        return waitForData(result);
    // A frame cut short on the line takes the bytes of the next frames as its
    // own: its checksum fails, and the search resumes right behind its marker.
    if (!datastoreElementType::checksumMatches(frame, static_cast<int>(length))) {
        consumed += 2;
        *result = markerDropped;
        return QByteArray();
    }
    const QByteArray packet = buffer.mid(consumed, static_cast<int>(length));
    consumed += static_cast<int>(length);
    return packet;
}

QByteArray nativeTransferParser::waitForData(int *result)
{
    // What was cut or skipped goes in one move per read, not one per packet.
    buffer.remove(0, consumed);
    consumed = 0;
    *result = needMoreData;
    return QByteArray();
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
