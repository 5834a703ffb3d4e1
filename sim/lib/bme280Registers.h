#ifndef BME280REGISTERS_H
#define BME280REGISTERS_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>

#include <array>
#include <cstdint>

#include "bme280Compensation.h"

// The register file of a simulated BME280: identifier, reset, calibration
// block, control registers, status and the data registers. A forced-mode
// measurement turns the modelled temperature, pressure and humidity into the
// raw values that the datasheet compensation maps back onto them, and makes
// them readable once the measurement time has passed.
//
// The environment may be changed from any thread while a bus reads the chip.
class bme280Registers
{
public:
    bme280Registers();

    // One register write; writes to read-only registers are ignored.
    void write(uint8_t reg, uint8_t value);
    // `n` bytes from `reg` on, the address incrementing after each byte.
    QByteArray read(uint8_t reg, int n);

    void setEnvironment(double celsius, double pascal, double percentRH);
    void setChipId(uint8_t id);
    // Duration of one forced measurement in ms; negative (the default) uses
    // the datasheet's typical time for the oversampling in force.
    void setMeasurementMs(int ms);

    bme280Calibration calibration() const;

    // The raw readings that the compensation turns into the given values.
    static int32_t rawTemperature(const bme280Calibration &c, double celsius);
    static int32_t rawPressure(const bme280Calibration &c, double pascal, double tFine);
    static int32_t rawHumidity(const bme280Calibration &c, double percentRH, double tFine);

    // A plausible factory trimming.
    static bme280Calibration defaultCalibration();

private:
    void resetLocked();
    void storeCalibrationLocked();
    void startMeasurementLocked();
    void completeMeasurementLocked();
    bool measuringLocked() const;
    int typicalMeasurementMs() const;

    mutable QMutex lock;
    std::array<uint8_t, 256> regs {};
    bme280Calibration calib;
    uint8_t chipId;
    uint8_t latchedHumidityOsr;
    double celsius;
    double pascal;
    double percentRH;
    int measurementMs;
    bool pending;
    int pendingMs;
    std::array<uint8_t, 8> pendingData {};
    QElapsedTimer started;
};

#endif
