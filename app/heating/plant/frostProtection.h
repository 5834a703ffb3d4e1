#ifndef FROSTPROTECTION_H
#define FROSTPROTECTION_H

#include "protectionFlag.h"

// Runs the heating below a pipe temperature, whatever the programme and the
// thermostat say, until it is two kelvin above it again, so that it does not
// switch at every tenth of a degree.
class frostProtection
{
public:
    static constexpr double hysteresisK = 2.0;

    frostProtection(double frostTemp, debugComponent *debug, alarmRegistry *alarms);

    // `usable` false when there is no current reading: then nothing is
    // protected, and the caller raises the stale-input alarm.
    bool update(bool usable, double temperature);

private:
    double m_frostTemp;
    protectionFlag m_flag;
};

#endif
