#ifndef HOUSEMODEL_H
#define HOUSEMODEL_H

// The thermal model of the virtual house: one room, a hot-water tank and the
// primary water circuit between boiler, radiators and the tank's coil. Lumped
// heat capacities, stepped in model seconds; the caller decides how fast model
// time runs against the wall clock.
class houseModel
{
public:
    // Where the three-port valve sends the pumped water.
    enum class route { heating, both, hotWater };

    // Figures of an ordinary semi-detached house with a combi-sized boiler.
    struct parameters {
        double roomCapacity = 2.0e7; // J/K: air, walls and furniture
        double roomLoss = 250.0; // W/K to the outside
        double radiatorTransfer = 160.0; // W/K, about 8 kW at 50 K above the room
        double waterCapacity = 4.2e5; // J/K: 100 l in boiler, pipes and radiators
        double pipeLoss = 15.0; // W/K from the primary water into the room
        double boilerPower = 24000.0; // W while the burner fires
        double boilerHighLimit = 80.0; // degC: the boiler's own stat stops the burner here
        double boilerRestart = 70.0; // degC: and lets it fire again here
        double tankCapacity = 6.3e5; // J/K: a 150 l cylinder
        double tankLoss = 2.5; // W/K from the tank into the room
        double coilTransfer = 400.0; // W/K from the primary water into the tank
        double pumpFlow = 15.0; // l/min through the primary circuit
        double coldPressure = 1.2; // bar with the water at 20 degC and the pump stopped
        double pressurePerKelvin = 0.012; // bar/K of expansion above 20 degC
        double pumpHead = 0.15; // bar the running pump adds
        double returnPipeTime = 600.0; // s for a stagnant return pipe to approach the room
        double maxStep = 5.0; // s: longer advances are split for a stable integration
    };

    houseModel();
    explicit houseModel(const parameters &p);

    void setPump(bool on) { pumpOn = on; }
    void setBoiler(bool on) { boilerOn = on; }
    // Plant faults: a burner that never lights (failed ignition, gas off) and a
    // pump that turns but moves no water (air lock, seized impeller, closed valve).
    void setBurnerFault(bool failed) { burnerFailed = failed; }
    void setPumpFault(bool noFlow) { pumpBlocked = noFlow; }
    void setRoute(route r) { valveRoute = r; }
    // The valve's two motor outputs: mid alone opens both ports, full drives it to hot water only.
    static route routeFor(bool midOutput, bool fullOutput);

    void setOutsideTemperature(double celsius) { outside = celsius; }
    void setRoomTemperature(double celsius) { room = celsius; }
    void setTankTemperature(double celsius) { tank = celsius; }
    void setWaterTemperature(double celsius);
    void setColdPressure(double bar) { param.coldPressure = bar; }

    // Moves the model on by `seconds` of model time.
    void advance(double seconds);

    double outsideTemperature() const { return outside; }
    double roomTemperature() const { return room; }
    double tankTemperature() const { return tank; }
    double flowTemperature() const { return water; }
    double returnTemperature() const { return returnPipe; }
    double pressure() const;
    // Total primary flow, and the parts through the radiators and through the tank's coil, in l/min.
    double primaryFlow() const;
    double heatingFlow() const;
    double coilFlow() const;
    double radiatorPower() const;
    double coilPower() const;
    bool burnerFiring() const { return boilerOn && !burnerLockedOut && !burnerFailed; }
    bool pumpRunning() const { return pumpOn; }
    route currentRoute() const { return valveRoute; }
    double modelSeconds() const { return elapsed; }
    const parameters &settings() const { return param; }

private:
    void step(double seconds);
    double heatingShare() const;
    // Water moves: the pump runs and nothing blocks it.
    bool circulating() const { return pumpOn && !pumpBlocked; }
    double coilShare() const;

    parameters param;
    bool pumpOn = false;
    bool boilerOn = false;
    bool burnerLockedOut = false;
    bool burnerFailed = false;
    bool pumpBlocked = false;
    route valveRoute = route::heating;
    double outside = 5.0;
    double room = 20.0;
    double tank = 50.0;
    double water = 20.0;
    double returnPipe = 20.0;
    double elapsed = 0.0;
};

#endif
