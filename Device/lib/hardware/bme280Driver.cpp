/*
 * Drives a BME280 through the caller's read, write and delay callbacks, from start-up to
 * compensated readings. bme280_init must succeed first: it fills dev->calib and sets
 * dev->calibrated, without which bme280_get_sensor_data refuses to read. For a forced measurement
 * the caller then writes the settings, sets the mode and fetches the data, a call that waits for
 * the chip's measuring bit to clear. What has to last between calls lives in the caller's
 * bme280_dev, and failures come back as bme280Status codes.
 */
#include "bme280Driver.h"

namespace
{
const int chipIdAttempts = 5;
const uint32_t resetSettleMs = 2; // the chip's start-up time
const int resetPolls = 10;
// The longest forced measurement (16 times oversampling of all three) takes
// about 113 ms, so up to 150 ms of polling covers one started just now.
const uint32_t measurePollMs = 5;
const int measurePolls = 30;
// Raw values the chip reports for a measurement that was skipped.
const int32_t skippedTemperatureOrPressure = 0x80000;
const int32_t skippedHumidity = 0x8000;

// The context is not checked, because only the callbacks interpret it.
bool usable(const bme280_dev *dev)
{
    return dev && dev->read && dev->write && dev->delay_ms;
}

int8_t readRegisters(bme280_dev *dev, uint8_t reg, uint8_t *data, uint16_t length)
{
    return dev->read(dev->context, reg, data, length) == 0 ? bme280Status::ok : bme280Status::busFailure;
}

// The chip takes one register per value on writes, so registers go one by one.
int8_t writeRegister(bme280_dev *dev, uint8_t reg, uint8_t value)
{
    return dev->write(dev->context, reg, &value, 1) == 0 ? bme280Status::ok : bme280Status::busFailure;
}

// The 3-bit fields of a control register that one update changes.
struct fieldUpdate {
    uint8_t mask = 0;
    uint8_t bits = 0;
    // Each call adds one field: set(5, 5) and then set(2, 5) give mask 0xFC and bits 0xB4. Cutting
    // the value to three bits keeps it out of the neighbouring field.
    void set(int shift, uint8_t value)
    {
        mask |= static_cast<uint8_t>(0x07 << shift);
        bits |= static_cast<uint8_t>((value & 0x07) << shift);
    }
};

// Read, change, write back: bits outside the mask stay as the chip holds them, so 0xB7 with mask
// 0x03 and bits 0 becomes 0xB4. If the read fails, nothing is written.
int8_t updateRegister(bme280_dev *dev, uint8_t reg, uint8_t mask, uint8_t bits)
{
    uint8_t value = 0;
    const int8_t result = readRegisters(dev, reg, &value, 1);
    if (result != bme280Status::ok)
        return result;
    return writeRegister(dev, reg, static_cast<uint8_t>((value & ~mask) | (bits & mask)));
}

// Polls the status register until the bits in `mask` are clear.
int8_t waitUntilClear(bme280_dev *dev, uint8_t mask, int polls, uint32_t pollMs)
{
    // A wait follows each unsuccessful poll, so the limit is polls times pollMs plus bus time: 30
    // * 5 = 150 ms for a measurement, 10 * 1 = 10 ms after a reset. A bus failure ends the loop at
    // once.
    for (int i = 0; i < polls; ++i) {
        uint8_t status = 0;
        const int8_t result = readRegisters(dev, bme280Register::status, &status, 1);
        if (result != bme280Status::ok)
            return result;
        if ((status & mask) == 0)
            return bme280Status::ok;
        dev->delay_ms(pollMs);
    }
    return bme280Status::notReady;
}

int8_t identify(bme280_dev *dev)
{
    // Once an identifier has been read, wrongChip stands even if later reads fail; busFailure
    // therefore means that no attempt got an answer.
    int8_t result = bme280Status::busFailure;
    for (int attempt = 0; attempt < chipIdAttempts; ++attempt) {
        uint8_t id = 0;
        if (readRegisters(dev, bme280Register::chipId, &id, 1) == bme280Status::ok) {
            dev->chip_id = id;
            if (id == bme280Register::bme280Id)
                return bme280Status::ok;
            result = bme280Status::wrongChip;
        }
        dev->delay_ms(1);
    }
    return result;
}

int8_t readCalibration(bme280_dev *dev)
{
    uint8_t tp[bme280Compensation::tpBlockLength] = {};
    uint8_t humidity[bme280Compensation::humidityBlockLength] = {};
    int8_t result = readRegisters(dev, bme280Compensation::tpBlockStart, tp, sizeof tp);
    if (result == bme280Status::ok)
        result = readRegisters(dev, bme280Compensation::humidityBlockStart, humidity, sizeof humidity);
    // Both blocks must have arrived before calib is replaced, so a half-read calibration is never
    // marked as usable.
    if (result == bme280Status::ok) {
        dev->calib = bme280Compensation::unpack(tp, humidity);
        dev->calibrated = true;
    }
    return result;
}

// Joins 8 + 8 + 4 bits, dropping the low nibble of the third byte: 0x80, 0x00, 0x00 gives 0x80000,
// the value of a skipped measurement.
int32_t raw20(const uint8_t *msb)
{
    return (int32_t(msb[0]) << 12) | (int32_t(msb[1]) << 4) | (msb[2] >> 4);
}
} // namespace

int8_t bme280_init(bme280_dev *dev)
{
    if (!usable(dev))
        return bme280Status::missingCallback;
    // Cleared before anything can fail, so that a failed repeat of the initialisation cannot leave
    // readings running on the old calibration.
    dev->calibrated = false;
    int8_t result = identify(dev);
    if (result != bme280Status::ok)
        return result;
    result = writeRegister(dev, bme280Register::reset, bme280Register::resetCommand);
    if (result != bme280Status::ok)
        return result;
    dev->delay_ms(resetSettleMs);
    // The chip copies its calibration from NVM after the reset.
    result = waitUntilClear(dev, bme280Register::statusImUpdate, resetPolls, 1);
    if (result != bme280Status::ok)
        return result;
    return readCalibration(dev);
}

int8_t bme280_set_sensor_settings(uint8_t selection, bme280_dev *dev)
{
    if (!usable(dev))
        return bme280Status::missingCallback;
    const bme280Settings &s = dev->settings;
    int8_t result = bme280Status::ok;

    // The config register is only reliably written in sleep mode.
    if (selection & (bme280Select::filter | bme280Select::standby))
        result = updateRegister(dev, bme280Register::ctrlMeas, 0x03, bme280Mode::sleep);

    // A new humidity oversampling takes effect only once ctrl_meas is written after it.
    if (result == bme280Status::ok && (selection & bme280Select::humidityOversampling))
        result = writeRegister(dev, bme280Register::ctrlHum, s.osr_h & 0x07);
    // Humidity alone also comes through here: the mask is then 0 and ctrl_meas is written back
    // unchanged, which is enough to make the new ctrl_hum value count.
    if (result == bme280Status::ok
        && (selection
            & (bme280Select::humidityOversampling | bme280Select::pressureOversampling
                | bme280Select::temperatureOversampling))) {
        fieldUpdate meas;
        if (selection & bme280Select::temperatureOversampling)
            meas.set(5, s.osr_t);
        if (selection & bme280Select::pressureOversampling)
            meas.set(2, s.osr_p);
        result = updateRegister(dev, bme280Register::ctrlMeas, meas.mask, meas.bits);
    }

    // Must follow the sleep step at the top, which has the same condition. The mode is not
    // restored afterwards, so the chip stays asleep until bme280_set_sensor_mode is called.
    if (result == bme280Status::ok && (selection & (bme280Select::filter | bme280Select::standby))) {
        fieldUpdate config;
        if (selection & bme280Select::standby)
            config.set(5, s.standby_time);
        if (selection & bme280Select::filter)
            config.set(2, s.filter);
        result = updateRegister(dev, bme280Register::config, config.mask, config.bits);
    }
    return result;
}

int8_t bme280_set_sensor_mode(uint8_t mode, bme280_dev *dev)
{
    if (!usable(dev))
        return bme280Status::missingCallback;
    // Only the two mode bits change, so the oversampling set earlier survives.
    return updateRegister(dev, bme280Register::ctrlMeas, 0x03, mode);
}

int8_t bme280_get_sensor_data(uint8_t selection, bme280_data *data, bme280_dev *dev)
{
    // A null `data` is reported with the same code as a missing callback.
    if (!usable(dev) || !data)
        return bme280Status::missingCallback;
    // Without the chip's own calibration the raw values mean nothing.
    if (!dev->calibrated)
        return bme280Status::notInitialised;
    int8_t result = waitUntilClear(dev, bme280Register::statusMeasuring, measurePolls, measurePollMs);
    if (result != bme280Status::ok)
        return result;
    uint8_t raw[bme280Register::dataLength] = {};
    result = readRegisters(dev, bme280Register::data, raw, sizeof raw);
    if (result != bme280Status::ok)
        return result;

    const int32_t adcP = raw20(raw);
    const int32_t adcT = raw20(raw + 3);
    const int32_t adcH = (int32_t(raw[6]) << 8) | raw[7];
    // Every value needs the temperature; values the chip skipped are not readings.
    if (adcT == skippedTemperatureOrPressure
        || ((selection & bme280Value::pressure) && adcP == skippedTemperatureOrPressure)
        || ((selection & bme280Value::humidity) && adcH == skippedHumidity))
        return bme280Status::notReady;

    // Computed even when temperature is not selected, because the pressure and humidity formulas
    // need tFine.
    double tFine = 0.0;
    const double temperature = bme280Compensation::temperature(dev->calib, adcT, &tFine);
    if (selection & bme280Value::temperature)
        data->temperature = temperature;
    // By now data->temperature may already hold the new value, so a caller must not take a failed
    // call to mean that `data` is unchanged.
    if ((selection & bme280Value::pressure) && !bme280Compensation::pressure(dev->calib, adcP, tFine, &data->pressure))
        return bme280Status::badCalibration;
    if (selection & bme280Value::humidity)
        data->humidity = bme280Compensation::humidity(dev->calib, adcH, tFine);
    return bme280Status::ok;
}
