#ifndef SIMCOMMAND_H
#define SIMCOMMAND_H

#include <QString>
#include <QStringList>

// One command to the simulator, parsed from a line of text:
//   outside C | room C | tank C              set a temperature now
//   setpoint room|tank C                     thermostat setpoint
//   differential room|tank K                 thermostat switching differential
//   thermostat room|tank open|closed|auto    hold a contact by hand, or let it follow again
//   sensor flow|return C|auto                hold a one-wire sensor's reading (one in a
//                                            cold spot), or let it follow its pipe again
//   pressure BAR                             fill pressure of the cold system
//   scale FACTOR                             model seconds per wall second
//   fault TARGET KIND | clear TARGET KIND | clear all
//   status                                   print the whole state as one line
//   note TEXT                                nothing but its own command line: a
//                                            driver marks its actions on the clock
// Fault targets are the cards (card1, thermostat) and the one-wire sensors
// (flow, return); faultKinds() lists what each can suffer.
class simCommand
{
public:
    enum class kind {
        invalid,
        outside,
        room,
        tank,
        setpoint,
        differential,
        thermostat,
        sensor,
        pressure,
        scale,
        fault,
        clear,
        clearAll,
        status,
        note
    };

    static simCommand parse(const QString &line);
    static QStringList cardTargets();
    static QStringList sensorTargets();
    // Faults of the plant itself rather than of a card or a sensor.
    static QStringList plantTargets();
    static QStringList faultKinds(const QString &target);

    bool isValid() const { return type != kind::invalid; }

    kind type = kind::invalid;
    QString text; // the line as given, trimmed
    QString target; // thermostat, sensor or fault target
    QString option; // open/closed/auto, or the fault kind
    double value = 0.0;
    QString error; // why the line was not understood
};

#endif
