#ifndef BME280DRIVER_H
#define BME280DRIVER_H

#include <cstdint>

#include "bme280Compensation.h"

// Our own small BME280 layer: identification, soft reset, calibration,
// settings, forced mode and the compensated reading. The caller supplies the
// bus through three callbacks; the device is addressed before any call.

// Bus callbacks: 0 on success, non-zero on failure. The device's context is
// passed through unchanged, so that each device reaches its own bus.
using bme280ReadFunction = int8_t (*)(void *context, uint8_t reg, uint8_t *data, uint16_t length);
using bme280WriteFunction = int8_t (*)(void *context, uint8_t reg, uint8_t *data, uint16_t length);
using bme280DelayFunction = void (*)(uint32_t milliseconds);

// Results of the four operations.
namespace bme280Status
{
const int8_t ok = 0;
const int8_t missingCallback = -1;
const int8_t wrongChip = -2;
const int8_t busFailure = -3;
const int8_t notReady = -4; // reset not finished, or a measurement not delivered in time
const int8_t badCalibration = -5;
const int8_t notInitialised = -6; // no calibration read: bme280_init has not succeeded
} // namespace bme280Status

// Selection bits of bme280_set_sensor_settings.
namespace bme280Select
{
const uint8_t pressureOversampling = 1;
const uint8_t temperatureOversampling = 2;
const uint8_t humidityOversampling = 4;
const uint8_t filter = 8;
const uint8_t standby = 16;
} // namespace bme280Select

// Selection bits of bme280_get_sensor_data.
namespace bme280Value
{
const uint8_t pressure = 1;
const uint8_t temperature = 2;
const uint8_t humidity = 4;
} // namespace bme280Value

// Power modes of bme280_set_sensor_mode.
namespace bme280Mode
{
const uint8_t sleep = 0;
const uint8_t forced = 1;
const uint8_t normal = 3;
} // namespace bme280Mode

// Register codes as the chip takes them: oversampling 0 skip, 1..5 for 1, 2,
// 4, 8 and 16 times; filter 0 off, 1..4 for coefficients 2, 4, 8 and 16;
// standby 0..7 for the normal-mode pause.
struct bme280Settings {
    uint8_t osr_p = 0;
    uint8_t osr_t = 0;
    uint8_t osr_h = 0;
    uint8_t filter = 0;
    uint8_t standby_time = 0;
};

struct bme280_dev {
    uint8_t chip_id = 0;
    void *context = nullptr;
    bme280ReadFunction read = nullptr;
    bme280WriteFunction write = nullptr;
    bme280DelayFunction delay_ms = nullptr;
    bme280Calibration calib;
    bool calibrated = false; // set by a successful bme280_init
    bme280Settings settings;
};

struct bme280_data {
    double pressure = 0.0; // Pa
    double temperature = 0.0; // degrees Celsius
    double humidity = 0.0; // %RH
};

// Register map.
namespace bme280Register
{
const uint8_t chipId = 0xD0;
const uint8_t reset = 0xE0;
const uint8_t ctrlHum = 0xF2;
const uint8_t status = 0xF3;
const uint8_t ctrlMeas = 0xF4;
const uint8_t config = 0xF5;
const uint8_t data = 0xF7; // eight bytes: pressure, temperature (20 bits each), humidity (16 bits)
const int dataLength = 8;
const uint8_t bme280Id = 0x60;
const uint8_t resetCommand = 0xB6;
const uint8_t statusMeasuring = 0x08;
const uint8_t statusImUpdate = 0x01;
} // namespace bme280Register

// Checks the chip identifier (up to five reads 1 ms apart), resets the chip and
// reads its calibration into `dev`. Only a BME280 is accepted.
int8_t bme280_init(bme280_dev *dev);
// Writes the selected parts of `dev->settings` to the chip.
int8_t bme280_set_sensor_settings(uint8_t selection, bme280_dev *dev);
// Sets the power mode; forced mode starts one measurement.
int8_t bme280_set_sensor_mode(uint8_t mode, bme280_dev *dev);
// Waits for a running measurement to end, reads it and compensates the
// selected values.
int8_t bme280_get_sensor_data(uint8_t selection, bme280_data *data, bme280_dev *dev);

#endif
