#ifndef USERCOMMANDS_H
#define USERCOMMANDS_H

#include <QJsonObject>
#include <QObject>
#include <QString>

class datastore;
class timer;
struct outsideCommand;

// What a householder can press: Boost (and its cancel) and Advance of either
// service and the thermostat override. The screen's buttons, remote commands and the state kept
// across restarts all go through here, so they can never disagree. Lives on the
// GUI thread; callers on other threads use queued calls.
class userCommands : public QObject
{
    Q_OBJECT
public:
    userCommands(datastore *store, timer *water, timer *heat, QObject *parent = nullptr);

    // `service` is "heating" or "water"; anything else changes nothing and returns false.
    bool boost(const QString &service);
    bool cancelBoost(const QString &service);
    bool advance(const QString &service);
    void setOverride(bool on);
    bool overrideOn() const;
    // A decoded command from MQTT or RPC, through the same presses as the buttons.
    void carryOut(const outsideCommand &command);

    // {"heating": {"on", "text"}, "water": {"on", "text"}, "override"}.
    QJsonObject state() const;

    timer *service(const QString &name) const;

Q_SIGNALS:
    // After every press that was taken.
    void changed();

private:
    datastore *m_store;
    timer *m_water;
    timer *m_heat;
};

#endif
