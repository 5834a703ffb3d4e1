#ifndef BME280COMPENSATION_H
#define BME280COMPENSATION_H

#include <cstdint>

// The factory trimming of one BME280, as stored in its calibration registers.
struct bme280Calibration {
    uint16_t T1 = 0;
    int16_t T2 = 0;
    int16_t T3 = 0;
    uint16_t P1 = 0;
    int16_t P2 = 0;
    int16_t P3 = 0;
    int16_t P4 = 0;
    int16_t P5 = 0;
    int16_t P6 = 0;
    int16_t P7 = 0;
    int16_t P8 = 0;
    int16_t P9 = 0;
    uint8_t H1 = 0;
    int16_t H2 = 0;
    uint8_t H3 = 0;
    int16_t H4 = 0;
    int16_t H5 = 0;
    int8_t H6 = 0;
};

// The calibration unpacking and the double-precision compensation formulas of
// the BME280 datasheet.
namespace bme280Compensation
{

// Registers 0x88 to 0xA1 and 0xE1 to 0xE7.
const int tpBlockStart = 0x88;
const int tpBlockLength = 26;
const int humidityBlockStart = 0xE1;
const int humidityBlockLength = 7;

bme280Calibration unpack(const uint8_t tp[tpBlockLength], const uint8_t humidity[humidityBlockLength]);

// Degrees Celsius from the 20-bit raw temperature; `tFine` receives the fine
// temperature the other two formulas need.
double temperature(const bme280Calibration &c, int32_t adcT, double *tFine);

// Pascal from the 20-bit raw pressure; false when the calibration makes the
// formula divide by zero.
bool pressure(const bme280Calibration &c, int32_t adcP, double tFine, double *pascal);

// Percent relative humidity from the 16-bit raw humidity, limited to 0..100.
double humidity(const bme280Calibration &c, int32_t adcH, double tFine);

} // namespace bme280Compensation

#endif
