#ifndef NATIVETRANSFERINSTRUMENT_H
#define NATIVETRANSFERINSTRUMENT_H

#include <QByteArray>

#include "instrument.h"

// Mirrors another unit's data store: reads element frames from an interface
// (typically TCP to that unit's sample server) and stores each one as it is.
class nativeTransferInstrument : public instrument
{
    Q_OBJECT
public:
    nativeTransferInstrument(datastore *store, QList<interface *> *ifaceList, QObject *parent = nullptr);

    bool mirrorsUnknownKeys() const override { return true; }

public Q_SLOTS:
    void start() override;

private Q_SLOTS:
    void packetAvailable(QByteArray packet);
};

#endif
