#include "nativeTransferInstrument.h"

#include "datastore.h"
#include "debugComponent.h"
#include "interface.h"
#include "nativeTransferParser.h"

nativeTransferInstrument::nativeTransferInstrument(datastore *store, QList<interface *> *ifaceList, QObject *parent)
    : instrument(store, ifaceList, parent)
{
    name = QStringLiteral("nativeTransfer");
    storagePrepend = QStringLiteral("nativeTransfer");
    debug->configure(QStringLiteral("Native Transfer Instrument"), 10002, -1);
}

void nativeTransferInstrument::start()
{
    configureInstrument(configXML);
    if (!iface) {
        debug->log(QStringLiteral("Interface not defined for instrument"), -1, debugMessage::warning);
        return;
    }
    // The parser lives as long as the instrument, on the instrument's thread.
    parse = new nativeTransferParser(iface, this);
    connect(parse, &parser::dataOut, this, &nativeTransferInstrument::packetAvailable);
    openInterface();
}

void nativeTransferInstrument::packetAvailable(QByteArray packet)
{
    // The key is stored as the peer sent it: a mirror keeps the peer's names.
    CDS->store(packet);
}
