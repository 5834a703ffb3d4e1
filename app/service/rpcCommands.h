#ifndef RPCCOMMANDS_H
#define RPCCOMMANDS_H

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

class debugComponent;
class userCommands;

// Carries out the remote calls a ThingsBoard server sends: "boost", "cancelboost"
// and "advance" ({"service": "heating" | "water"}), "override" ({"on": true |
// false}), "mode" where modes are switched on ({"service", "mode": "auto" |
// "on" | "off" | "holiday", "until": "2027-01-04T18:00"}) and "getState",
// through the same commands as the screen's buttons. Every call is
// answered: with the state after it, or with {"error": ...}.
class rpcCommands : public QObject
{
    Q_OBJECT
public:
    rpcCommands(userCommands *commands, debugComponent *debug, QObject *parent = nullptr);

public Q_SLOTS:
    void call(int id, const QString &method, const QJsonValue &params);

Q_SIGNALS:
    void answered(int id, const QJsonObject &response);

private:
    // Null when the call was carried out, otherwise why not.
    QString carryOut(const QString &method, const QJsonObject &params);

    userCommands *m_commands;
    debugComponent *m_debug;
};

#endif
