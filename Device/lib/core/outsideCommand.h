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
    QString name; // "boost", "cancelboost", "advance", "override" or "mode"
    QString service; // "heating" or "water", for boost, cancelboost, advance and mode
    bool on = false; // for override
    // For mode: the mode's name and, for a holiday, its end, as they came; the
    // householder's commands judge them.
    QString mode;
    QString until;

    // `text` in any letter case, surrounding white space ignored: "heating" or
    // "water" for boost, cancelboost and advance, "on" or "off" for override,
    // the service, the mode and for a holiday its end for mode ("heating
    // holiday 2027-01-04T18:00", "water auto").
    static outsideCommand fromText(const QString &name, const QString &text);
    // {"service": "heating" | "water"} for boost, cancelboost and advance, {"on": true | false} for override,
    // {"service", "mode", "until"} (until a text, for a holiday) for mode.
    static outsideCommand fromJson(const QString &name, const QJsonObject &params);
    // The argument as the text form writes it.
    QString argumentText() const;
};

#endif
