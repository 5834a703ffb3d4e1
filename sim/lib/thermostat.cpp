#include "thermostat.h"

#include <cmath>

thermostat::thermostat(double setpoint, double differential) : target(setpoint), band(std::fabs(differential)) { }

void thermostat::setDifferential(double kelvin)
{
    band = std::fabs(kelvin);
}

bool thermostat::update(double temperature)
{
    if (!seen) {
        // The first reading decides from the setpoint alone, so the model does
        // not begin with a contact state that contradicts its room.
        contactClosed = temperature < target;
        seen = true;
    } else if (temperature <= target - band / 2.0) {
        contactClosed = true;
    } else if (temperature >= target + band / 2.0) {
        contactClosed = false;
    }
    return isClosed();
}

bool thermostat::isClosed() const
{
    switch (manual) {
    case mode::heldOpen:
        return false;
    case mode::heldClosed:
        return true;
    case mode::automatic:
        break;
    }
    return contactClosed;
}
