/*
 * Ties one simulated relay card to the modelled house, in both directions. Relay writes leave the
 * card as signals, get a timestamp in the emitting thread and reach the house through queued
 * calls, singly or as a batch. Readings go the other way: a change in the house makes the binding
 * copy the card's values again. Bus faults set on the house are turned into one fault at the
 * card's address on the bus server. The card name decides which relays, readings and faults belong
 * here.
 */
#include "cardBinding.h"

#include <QList>
#include <QMetaObject>
#include <QPair>

#include "i2cBusServer.h"
#include "relayCardModel.h"

cardBinding::cardBinding(
    const QString &cardName, relayCardModel *model, i2cBusServer *bus, virtualHouse *house, QObject *parent)
    : QObject(parent), name(cardName), card(model), server(bus), home(house)
{
    // The card signals on the bus thread; the house lives on this one. The time
    // is taken there, so a busy moment here cannot shift the relay's line.
    connect(
        card, &relayCardModel::relayChanged, this,
        [this](int channel, bool on) {
            const qint64 at = home->now();
            QMetaObject::invokeMethod(
                this, [this, channel, on, at]() { relayChanged(channel, on, at); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    connect(
        card, &relayCardModel::relaysWrittenInBatch, this,
        [this](const QVector<QPair<int, bool>> &writes) {
            // One timestamp serves the whole batch, so its relays reach the house as simultaneous.
            const qint64 at = home->now();
            QVector<QPair<virtualHouse::relay, bool>> relays;
            for (const QPair<int, bool> &w : writes) {
                for (virtualHouse::relay r : { virtualHouse::relay::pump, virtualHouse::relay::boiler }) {
                    if (virtualHouse::cardOf(r) == name && virtualHouse::channelOf(r) == w.first)
                        relays.append({ r, w.second });
                }
            }
            // A batch that touches neither the pump nor the boiler channel of this card is dropped
            // here.
            if (!relays.isEmpty())
                QMetaObject::invokeMethod(
                    this, [this, relays, at]() { home->relaysWrittenTogether(relays, at); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    connect(home, &virtualHouse::readingsChanged, this, &cardBinding::refresh);
    connect(home, &virtualHouse::busFaultChanged, this, [this](const QString &target) { busFault(target); });
    // The signal reports only later changes, so the card gets its first values here.
    refresh();
}

void cardBinding::refresh()
{
    const cardReadings r = home->readings(name);
    // Channels count from 1 but the reading arrays from 0: channel 2 takes index 1.
    for (int channel = 1; channel <= 2; ++channel) {
        const int i = channel - 1;
        card->setPressure(channel, r.pressure[i]);
        card->setPressureStatus(channel, r.pressureStatus[i]);
        card->setFlowrate(channel, r.flow[i]);
        card->setSense(channel, r.sense[i] ? 1 : 0);
        card->setCurrent(channel, r.current[i]);
    }
}

void cardBinding::relayChanged(int channel, bool on, qint64 at)
{
    // A channel that matches none of these relays on this card is ignored.
    for (virtualHouse::relay r : { virtualHouse::relay::pump, virtualHouse::relay::boiler,
             virtualHouse::relay::valveMid, virtualHouse::relay::valveFull }) {
        if (virtualHouse::cardOf(r) == name && virtualHouse::channelOf(r) == channel)
            home->relayWritten(r, on, at);
    }
}

void cardBinding::busFault(const QString &target)
{
    if (target != name)
        return;
    // The bus holds one fault per address: the first kind still active wins,
    // so clearing one of two leaves the other in force.
    static const QList<QPair<QString, i2cBusServer::fault>> kinds { { QStringLiteral("missing"),
                                                                        i2cBusServer::nackAddress },
        { QStringLiteral("refused"), i2cBusServer::refuseAddress },
        { QStringLiteral("shortread"), i2cBusServer::shortRead }, { QStringLiteral("ff"), i2cBusServer::ffBytes } };
    // List order is the priority: with "missing" and "ff" both active the address gets
    // nackAddress, and once "missing" ends the next pass injects ffBytes.
    for (const auto &kind : kinds) {
        if (home->faultActive(name, kind.first)) {
            server->injectFault(relayCardModel::defaultAddress, kind.second);
            return;
        }
    }
    // Reached only when none of the four kinds is active for this card.
    server->clearFault(relayCardModel::defaultAddress);
}
