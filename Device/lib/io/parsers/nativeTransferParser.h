#ifndef NATIVETRANSFERPARSER_H
#define NATIVETRANSFERPARSER_H

#include "parser.h"

// Cuts data-store element frames (0xAB 0xCD, then a 4-byte little-endian total
// length, the checksum last) out of the byte stream. A frame that fails its
// checksum is skipped from its marker on, so a frame cut short cannot take the
// good frames behind it down with it.
class nativeTransferParser : public parser
{
    Q_OBJECT
public:
    // What parseBuffer found at the front of the buffer.
    enum parseResult {
        packetCut = 0,
        markerDropped = 1, // a marker with an impossible length or a failed checksum; searching on
        needMoreData = 3
    };

    explicit nativeTransferParser(interface *iface, QObject *parent = nullptr);

    QByteArray parseBuffer(int *result);

protected:
    void newDataInBuffer() override;

private:
    // Drops what has been cut or skipped and reports that more data is needed.
    QByteArray waitForData(int *result);

    // Bytes at the front of the buffer already cut or skipped in this read.
    int consumed;
};

#endif
