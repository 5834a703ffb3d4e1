#ifndef USERCOMMANDS_H
#define USERCOMMANDS_H

#include <QJsonObject>
#include <QObject>
#include <QString>

#include "channelMode.h"

class datastore;
class timer;
struct outsideCommand;

// What a householder can press: Boost (and its cancel) and Advance of either
// service, the thermostat override and, where switched on, each service's mode. The screen's buttons, remote commands
// and the state kept across restarts all go through here, so they can never disagree. Lives on the GUI thread; callers
// on other threads use queued calls.
class userCommands : public QObject
{
    Q_OBJECT
public:
    userCommands(datastore *store, timer *water, timer *heat, QObject *parent = nullptr);

    // `service` is "heating" or "water"; anything else changes nothing and returns false.
    // Boost and Advance are refused outside Auto (see timer), with the reason in `refusal`.
    bool boost(const QString &service, QString *refusal = nullptr);
    bool cancelBoost(const QString &service);
    bool advance(const QString &service, QString *refusal = nullptr);
    void setOverride(bool on);
    bool overrideOn() const;

    // Off, On, Auto and Holiday for each service, published in the store as
    // heatMode / waterMode and heatHolidayUntil / waterHolidayUntil. Without
    // this call every service stays in Auto and mode commands are refused.
    void enableModes();
    bool modesEnabled() const { return m_modes; }
    // Null when taken, otherwise why not.
    QString setMode(const QString &service, const channelMode &mode);

    // A decoded command from MQTT or RPC, through the same presses as the
    // buttons; null when carried out, otherwise why not.
    QString carryOut(const outsideCommand &command);

    // {"heating": {"on", "text"}, "water": {"on", "text"}, "override"}; with
    // modes, each service also has "mode" and "until" (empty but for a holiday).
    QJsonObject state() const;

    timer *service(const QString &name) const;

Q_SIGNALS:
    // After every press that was taken.
    void changed();

private:
    // Into the store, and to the state file through changed().
    void modeChanged();
    void publishModes();
    QString modeCommand(const outsideCommand &command);

    datastore *m_store;
    timer *m_water;
    timer *m_heat;
    bool m_modes = false;
};

#endif
