#ifndef NATIVETRANSFERPARSER_H
#define NATIVETRANSFERPARSER_H

#include "parser.h"

// Cuts data-store element frames (0xAB 0xCD, then a 4-byte little-endian total
// length) out of the byte stream.
class nativeTransferParser : public parser
{
    Q_OBJECT
public:
    // What parseBuffer found at the front of the buffer.
    enum parseResult {
        packetCut = 0,
        markerDropped = 1, // a marker with an impossible length; searching on
        needMoreData = 3
    };

    explicit nativeTransferParser(interface *iface, QObject *parent = nullptr);

    QByteArray parseBuffer(int *result);

protected:
    void newDataInBuffer() override;
};

#endif
