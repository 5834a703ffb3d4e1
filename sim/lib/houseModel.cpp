/*
 * Steps the temperatures of water, room and tank by explicit integration of the heat flows between
 * them. The setters change switches, faults and temperatures; advance() cuts the time into short
 * steps, and step() applies the flows to each heat store. The getters compute flow, power and
 * pressure from the current state, so a switch change shows in them at once, while temperatures
 * move only with advance().
 */
#include "houseModel.h"

#include <algorithm>
#include <cmath>

namespace
{
// Specific heat of water per litre, J/(l K).
constexpr double waterHeatPerLitre = 4186.0;
} // namespace

houseModel::houseModel() = default;

houseModel::houseModel(const parameters &p) : param(p) { }

houseModel::route houseModel::routeFor(bool midOutput, bool fullOutput)
{
    // The full output wins whatever mid says.
    if (fullOutput)
        return route::hotWater;
    return midOutput ? route::both : route::heating;
}

void houseModel::setWaterTemperature(double celsius)
{
    water = celsius;
    // The return follows, so a set temperature does not leave a false drop between flow and
    // return.
    returnPipe = celsius;
}

double houseModel::heatingShare() const
{
    switch (valveRoute) {
    case route::heating:
        return 1.0;
    case route::both:
        return 0.5;
    case route::hotWater:
        return 0.0;
    }
    return 0.0;
}

double houseModel::coilShare() const
{
    return 1.0 - heatingShare();
}

double houseModel::primaryFlow() const
{
    return circulating() ? param.pumpFlow : 0.0;
}

double houseModel::heatingFlow() const
{
    return primaryFlow() * heatingShare();
}

double houseModel::coilFlow() const
{
    return primaryFlow() * coilShare();
}

double houseModel::radiatorPower() const
{
    // Negative when the room is warmer than the water: heat then flows back into the circuit.
    return circulating() ? param.radiatorTransfer * heatingShare() * (water - room) : 0.0;
}

double houseModel::coilPower() const
{
    return circulating() ? param.coilTransfer * coilShare() * (water - tank) : 0.0;
}

double houseModel::pressure() const
{
    // With the default figures, water at 70 degC and the pump moving water: 1.2 + 0.012 * 50 +
    // 0.15 = 1.95 bar.
    return param.coldPressure + param.pressurePerKelvin * (water - 20.0) + (circulating() ? param.pumpHead : 0.0);
}

void houseModel::advance(double seconds)
{
    // With a maxStep of 5, 12 s run as 5, 5 and 2; zero or negative time does nothing.
    while (seconds > 0.0) {
        const double dt = std::min(seconds, param.maxStep);
        step(dt);
        seconds -= dt;
    }
}

void houseModel::step(double dt)
{
    // Between the two limits the previous state holds, which keeps the burner from flickering
    // around one temperature.
    if (water >= param.boilerHighLimit)
        burnerLockedOut = true;
    else if (water <= param.boilerRestart)
        burnerLockedOut = false;

    // The flows are all taken from the temperatures at the start of the step, before any changes,
    // so what one store loses another gains exactly.
    const double burner = burnerFiring() ? param.boilerPower : 0.0;
    const double toRadiators = radiatorPower();
    const double toCoil = coilPower();
    const double pipes = param.pipeLoss * (water - room);
    const double roomToOutside = param.roomLoss * (room - outside);
    const double tankToRoom = param.tankLoss * (tank - room);

    water += (burner - toRadiators - toCoil - pipes) / param.waterCapacity * dt;
    room += (toRadiators + pipes + tankToRoom - roomToOutside) / param.roomCapacity * dt;
    tank += (toCoil - tankToRoom) / param.tankCapacity * dt;

    if (circulating()) {
        // The water returns cooler by what it gave the radiators and the coil.
        const double heatFlow = param.pumpFlow / 60.0 * waterHeatPerLitre;
        // At 15 l/min this is 1046.5 W per kelvin, so giving off 8 kW cools the return by about
        // 7.6 K.
        returnPipe = water - (toRadiators + toCoil) / heatFlow;
    } else {
        // The exponential cannot overshoot the room temperature, however long the step; after
        // returnPipeTime about 37 % of the gap is left.
        returnPipe = room + (returnPipe - room) * std::exp(-dt / param.returnPipeTime);
    }
    elapsed += dt;
}
