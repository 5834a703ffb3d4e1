#ifndef THERMOSTAT_H
#define THERMOSTAT_H

// A room or tank thermostat: its contact closes (calls for heat) when the
// temperature falls half the switching differential below the setpoint and
// opens again half the differential above it. By hand it can be held open or
// closed whatever the temperature.
class thermostat
{
public:
    enum class mode { automatic, heldOpen, heldClosed };

    thermostat(double setpoint, double differential);

    // Takes a new temperature and answers whether the contact is now closed.
    bool update(double temperature);
    bool isClosed() const;

    void setSetpoint(double celsius) { target = celsius; }
    void setDifferential(double kelvin);
    void setMode(mode m) { manual = m; }

    double setpoint() const { return target; }
    double differential() const { return band; }

private:
    double target;
    double band;
    mode manual = mode::automatic;
    bool contactClosed = false;
    bool seen = false;
};

#endif
