#ifndef FROSTPROTECTION_H
#define FROSTPROTECTION_H

#include "plantProtection.h"
#include "protectionFlag.h"

// Runs the heating below a pipe temperature, whatever the programme and the
// thermostat say, until it is two kelvin above it again, so that it does not
// switch at every tenth of a degree.
class frostProtection : public plantProtection
{
public:
    static constexpr double hysteresisK = 2.0;

    frostProtection(double frostTemp, debugComponent *debug, alarmRegistry *alarms);

    // `usable` false when there is no current reading: then nothing is
    // protected, and the caller raises the stale-input alarm.
    void update(bool usable, double temperature);
    bool isActive() const { return m_flag.isActive(); }
    // While active the wish stands as it is: frozen pipes cost more than a
    // short cycle, so nothing below holds the boiler off.
    std::optional<bool> decide(bool wanted, bool boilerOn) override;

private:
    double m_frostTemp;
    protectionFlag m_flag;
};

#endif
