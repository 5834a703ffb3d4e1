/*
 * Simulates a BME280's register map, turning a set environment into the raw readings a driver
 * would compensate back to the same values. A write to the measurement control register that
 * selects a mode other than sleep computes the results at once but holds them aside; the first
 * register read or write after the measurement time has passed moves them into the data registers.
 * One mutex guards this state, and the helpers ending in Locked expect the caller to hold it.
 */
#include "bme280Registers.h"

#include <QMutexLocker>

#include <cmath>

#include "bme280Driver.h"

namespace
{
const int32_t skipped20 = 0x80000;
const int32_t skipped16 = 0x8000;
const int32_t max20 = (1 << 20) - 1;

// Oversampling factor of a register code; 0 for a skipped measurement.
int factor(uint8_t osr)
{
    // Codes 1 to 5 give 1, 2, 4, 8 and 16; codes 6 and 7 are capped at 16 as well.
    return osr == 0 ? 0 : 1 << (qMin<int>(osr, 5) - 1);
}

// The smallest raw value in [lo, hi] whose compensated value reaches `target`
// when `value` grows with the raw value (or falls, with `rising` false).
template <class F> int32_t invert(F value, double target, int32_t lo, int32_t hi, bool rising)
{
    // Bisection, which needs a monotonic value. With value(x) = x, target 5 and range 0 to 7, the
    // range narrows to 4..7, 4..5, then 5..5. A target that is never reached yields hi, so
    // readings saturate at the end of the range.
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const bool below = rising ? value(mid) < target : value(mid) > target;
        if (below)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void putLittle(uint8_t *at, int value)
{
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}
} // namespace

bme280Registers::bme280Registers()
    : calib(defaultCalibration()),
      chipId(bme280Register::bme280Id),
      latchedHumidityOsr(0),
      celsius(20.0),
      pascal(101325.0),
      percentRH(50.0),
      measurementMs(-1),
      pending(false),
      pendingMs(0)
{
    QMutexLocker locker(&lock);
    resetLocked();
}

bme280Calibration bme280Registers::defaultCalibration()
{
    bme280Calibration c;
    c.T1 = 28485;
    c.T2 = 26735;
    c.T3 = 50;
    c.P1 = 36738;
    c.P2 = -10635;
    c.P3 = 3024;
    c.P4 = 6980;
    c.P5 = -24;
    c.P6 = -7;
    c.P7 = 9900;
    c.P8 = -10230;
    c.P9 = 4285;
    c.H1 = 75;
    c.H2 = 362;
    c.H3 = 0;
    c.H4 = 313;
    c.H5 = 50;
    c.H6 = 30;
    return c;
}

// Restores the power-on registers but keeps the calibration, chip id and environment. A
// measurement in progress is dropped, so its results never appear.
void bme280Registers::resetLocked()
{
    regs.fill(0);
    storeCalibrationLocked();
    regs[bme280Register::chipId] = chipId;
    // Data registers hold the "skipped" pattern until the first measurement.
    const uint8_t resetData[8] = { 0x80, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80, 0x00 };
    std::copy(resetData, resetData + 8, regs.begin() + bme280Register::data);
    latchedHumidityOsr = 0;
    pending = false;
}

void bme280Registers::storeCalibrationLocked()
{
    uint8_t *tp = regs.data() + bme280Compensation::tpBlockStart;
    // T1 and P1 are unsigned and may exceed the int16_t range, as 36738 does; only their low 16
    // bits are stored, so the bit pattern survives the cast.
    const int16_t words[12] = { int16_t(calib.T1), calib.T2, calib.T3, int16_t(calib.P1), calib.P2, calib.P3, calib.P4,
        calib.P5, calib.P6, calib.P7, calib.P8, calib.P9 };
    for (int i = 0; i < 12; ++i)
        putLittle(tp + 2 * i, words[i]);
    tp[25] = calib.H1;

    uint8_t *h = regs.data() + bme280Compensation::humidityBlockStart;
    putLittle(h, calib.H2);
    h[2] = calib.H3;
    // H4 and H5 are 12-bit values sharing the middle byte. H4 = 313 (0x139) and H5 = 50 (0x032)
    // are stored as 0x13, 0x29, 0x03.
    h[3] = static_cast<uint8_t>((calib.H4 >> 4) & 0xFF);
    h[4] = static_cast<uint8_t>(((calib.H5 & 0x0F) << 4) | (calib.H4 & 0x0F));
    h[5] = static_cast<uint8_t>((calib.H5 >> 4) & 0xFF);
    h[6] = static_cast<uint8_t>(calib.H6);
}

void bme280Registers::write(uint8_t reg, uint8_t value)
{
    QMutexLocker locker(&lock);
    // Must come before the switch: a new measurement overwrites the pending data, so finished
    // results would be lost if they were not published first.
    completeMeasurementLocked();
    switch (reg) {
    case bme280Register::reset:
        if (value == bme280Register::resetCommand)
            resetLocked();
        break;
    case bme280Register::ctrlHum:
        // Stored only; measurements keep using the latched value until ctrlMeas is written.
        regs[reg] = value & 0x07;
        break;
    case bme280Register::ctrlMeas:
        regs[reg] = value;
        // The humidity oversampling takes effect with this write.
        latchedHumidityOsr = regs[bme280Register::ctrlHum];
        if ((value & 0x03) != bme280Mode::sleep)
            startMeasurementLocked();
        break;
    case bme280Register::config:
        regs[reg] = value & 0xFD;
        break;
    default:
        break;
    }
}

QByteArray bme280Registers::read(uint8_t reg, int n)
{
    QMutexLocker locker(&lock);
    completeMeasurementLocked();
    // Status is worked out at each read, since no timer updates it when a measurement ends.
    regs[bme280Register::status] = measuringLocked() ? bme280Register::statusMeasuring : 0;
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(static_cast<char>(regs[(reg + i) & 0xFF]));
    return bytes;
}

// Takes effect at the next measurement start; one already pending keeps the values it was computed
// from.
void bme280Registers::setEnvironment(double newCelsius, double newPascal, double newPercentRH)
{
    QMutexLocker locker(&lock);
    celsius = newCelsius;
    pascal = newPascal;
    percentRH = newPercentRH;
}

void bme280Registers::setChipId(uint8_t id)
{
    QMutexLocker locker(&lock);
    // Kept outside the registers too, so that a reset restores this id.
    chipId = id;
    regs[bme280Register::chipId] = id;
}

// A negative time selects the duration derived from the oversampling settings.
void bme280Registers::setMeasurementMs(int ms)
{
    QMutexLocker locker(&lock);
    measurementMs = ms;
}

bme280Calibration bme280Registers::calibration() const
{
    QMutexLocker locker(&lock);
    return calib;
}

int bme280Registers::typicalMeasurementMs() const
{
    const uint8_t ctrl = regs[bme280Register::ctrlMeas];
    const int t = factor(ctrl >> 5);
    const int p = factor((ctrl >> 2) & 0x07);
    const int h = factor(latchedHumidityOsr);
    // With all three factors at 1 this is 1 + 2 + 2.5 + 2.5 = 8 ms; a skipped pressure or humidity
    // also drops its 0.5 ms.
    const double ms = 1.0 + 2.0 * t + (p ? 2.0 * p + 0.5 : 0.0) + (h ? 2.0 * h + 0.5 : 0.0);
    return static_cast<int>(std::ceil(ms));
}

void bme280Registers::startMeasurementLocked()
{
    const uint8_t ctrl = regs[bme280Register::ctrlMeas];
    const bool withT = (ctrl >> 5) != 0;
    const bool withP = ((ctrl >> 2) & 0x07) != 0;
    const bool withH = latchedHumidityOsr != 0;

    const int32_t adcT = withT ? rawTemperature(calib, celsius) : skipped20;
    double tFine = 0.0;
    // Pressure and humidity compensation depend on tFine, so it is derived from the real
    // temperature even when the temperature measurement is skipped.
    bme280Compensation::temperature(calib, withT ? adcT : rawTemperature(calib, celsius), &tFine);
    const int32_t adcP = withP ? rawPressure(calib, pascal, tFine) : skipped20;
    const int32_t adcH = withH ? rawHumidity(calib, percentRH, tFine) : skipped16;

    // The 20-bit values are split into high byte, middle byte and a low nibble in the upper half
    // of the third byte, so a skipped 0x80000 becomes 0x80, 0x00, 0x00, as after a reset.
    pendingData = { uint8_t(adcP >> 12), uint8_t(adcP >> 4), uint8_t((adcP & 0x0F) << 4), uint8_t(adcT >> 12),
        uint8_t(adcT >> 4), uint8_t((adcT & 0x0F) << 4), uint8_t(adcH >> 8), uint8_t(adcH & 0xFF) };
    pending = true;
    pendingMs = measurementMs >= 0 ? measurementMs : typicalMeasurementMs();
    started.start();
}

bool bme280Registers::measuringLocked() const
{
    return pending && !started.hasExpired(pendingMs);
}

void bme280Registers::completeMeasurementLocked()
{
    // Does nothing while the time is still running, so readers see the previous results until the
    // whole new set is copied in.
    if (!pending || measuringLocked())
        return;
    std::copy(pendingData.begin(), pendingData.end(), regs.begin() + bme280Register::data);
    pending = false;
    // A forced measurement ends in sleep mode. Normal mode is modelled as one
    // measurement per write of ctrl_meas: the controller uses forced mode only.
    if ((regs[bme280Register::ctrlMeas] & 0x03) != bme280Mode::normal)
        regs[bme280Register::ctrlMeas] &= 0xFC;
}

int32_t bme280Registers::rawTemperature(const bme280Calibration &c, double celsius)
{
    double tFine = 0.0;
    // The sign of T2 decides whether temperature rises or falls with the raw value, and so the
    // search direction.
    return invert(
        [&](int32_t adc) { return bme280Compensation::temperature(c, adc, &tFine); }, celsius, 0, max20, c.T2 >= 0);
}

int32_t bme280Registers::rawPressure(const bme280Calibration &c, double pascal, double tFine)
{
    // Compensated pressure falls as the raw value grows, hence the falling search; tFine must come
    // from the same measurement's temperature.
    return invert(
        [&](int32_t adc) {
            double p = 0.0;
            bme280Compensation::pressure(c, adc, tFine, &p);
            return p;
        },
        pascal, 0, max20, false);
}

int32_t bme280Registers::rawHumidity(const bme280Calibration &c, double percentRH, double tFine)
{
    // Humidity is a 16-bit reading, so the search stops at 0xFFFF rather than max20.
    return invert([&](int32_t adc) { return bme280Compensation::humidity(c, adc, tFine); }, percentRH, 0, 0xFFFF, true);
}
