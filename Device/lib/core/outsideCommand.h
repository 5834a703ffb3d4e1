#ifndef OUTSIDECOMMAND_H
#define OUTSIDECOMMAND_H

#include <QJsonObject>
#include <QString>

// A householder's command as it arrives from outside the screen: an MQTT topic
// with a text payload, or an RPC method with JSON parameters. Both are decoded
// here, so every path accepts exactly the same commands and arguments.
struct outsideCommand {
    enum status { valid, unknownCommand, badArgument };

    status decoded = unknownCommand;
    QString name; // "boost", "cancelboost", "advance" or "override"
    QString service; // "heating" or "water", for boost, cancelboost and advance
    bool on = false; // for override

    // `text` in any letter case, surrounding white space ignored: "heating" or
    // "water" for boost, cancelboost and advance, "on" or "off" for override.
    static outsideCommand fromText(const QString &name, const QString &text);
    // {"service": "heating" | "water"} for boost, cancelboost and advance, {"on": true | false} for override.
    static outsideCommand fromJson(const QString &name, const QJsonObject &params);
    // The argument as the text form writes it.
    QString argumentText() const;
};

#endif
