#ifndef CARDBINDING_H
#define CARDBINDING_H

#include <QObject>
#include <QString>

#include "virtualHouse.h"

class i2cBusServer;
class relayCardModel;

// Joins one relay card on its virtual bus to the house: relay changes the
// controller makes go to the house, the house's readings go into the card's
// registers, and the house's bus faults for this card go to its bus.
class cardBinding : public QObject
{
    Q_OBJECT
public:
    // `card` is "card1" or "thermostat"; the card answers at its usual address on `bus`.
    cardBinding(
        const QString &card, relayCardModel *model, i2cBusServer *bus, virtualHouse *house, QObject *parent = nullptr);

    // Puts the house's current readings into the card's registers.
    void refresh();

private:
    void relayChanged(int channel, bool on, qint64 at);
    // Puts on the card's bus the fault the house has in force for it, if any.
    void busFault(const QString &target);

    QString name;
    relayCardModel *card;
    i2cBusServer *server;
    virtualHouse *home;
};

#endif
