/*
 * Turns the BME280's calibration registers and raw readings into degrees Celsius, pascal and
 * percent humidity. unpack() comes first and builds the calibration structure; temperature() must
 * then run before the other two, because the tFine it stores is an input to both. The functions
 * keep no state and touch no bus, so the caller carries the structure and tFine from call to call.
 */
#include "bme280Compensation.h"

namespace bme280Compensation
{

namespace
{
uint16_t u16(const uint8_t *lsbFirst)
{
    return static_cast<uint16_t>(lsbFirst[0] | (lsbFirst[1] << 8));
}

// Same bytes read as two's complement: 0xFF, 0xFF is 65535 in u16() and -1 here.
int16_t s16(const uint8_t *lsbFirst)
{
    return static_cast<int16_t>(u16(lsbFirst));
}
} // namespace

bme280Calibration unpack(const uint8_t tp[tpBlockLength], const uint8_t humidity[humidityBlockLength])
{
    bme280Calibration c;
    c.T1 = u16(tp + 0);
    c.T2 = s16(tp + 2);
    c.T3 = s16(tp + 4);
    c.P1 = u16(tp + 6);
    c.P2 = s16(tp + 8);
    c.P3 = s16(tp + 10);
    c.P4 = s16(tp + 12);
    c.P5 = s16(tp + 14);
    c.P6 = s16(tp + 16);
    c.P7 = s16(tp + 18);
    c.P8 = s16(tp + 20);
    c.P9 = s16(tp + 22);
    c.H1 = tp[25]; // 0xA1; 0xA0 is not used
    c.H2 = s16(humidity + 0);
    c.H3 = humidity[2];
    // H4 and H5 are signed 12-bit values sharing register 0xE5: H4 takes its
    // low nibble, H5 its high nibble; the sign comes from 0xE4 and 0xE6.
    const int e4 = static_cast<int8_t>(humidity[3]);
    // Multiplying by 16 keeps the sign: 0xE4 = 0xFF and 0xE5 = 0x2A give H4 = -16 + 10 = -6.
    const int e6 = static_cast<int8_t>(humidity[5]);
    c.H4 = static_cast<int16_t>(e4 * 16 + (humidity[4] & 0x0F));
    c.H5 = static_cast<int16_t>(e6 * 16 + (humidity[4] >> 4));
    c.H6 = static_cast<int8_t>(humidity[6]);
    return c;
}

double temperature(const bme280Calibration &c, int32_t adcT, double *tFine)
{
    const double var1 = (adcT / 16384.0 - c.T1 / 1024.0) * c.T2;
    const double d = adcT / 131072.0 - c.T1 / 8192.0;
    const double var2 = d * d * c.T3;
    *tFine = var1 + var2;
    return (var1 + var2) / 5120.0;
}

bool pressure(const bme280Calibration &c, int32_t adcP, double tFine, double *pascal)
{
    double var1 = tFine / 2.0 - 64000.0;
    double var2 = var1 * var1 * c.P6 / 32768.0;
    var2 = var2 + var1 * c.P5 * 2.0;
    var2 = var2 / 4.0 + c.P4 * 65536.0;
    var1 = (c.P3 * var1 * var1 / 524288.0 + c.P2 * var1) / 524288.0;
    var1 = (1.0 + var1 / 32768.0) * c.P1;
    // P1 is a factor of var1, so a P1 of 0 ends here, before the division below, and *pascal stays
    // untouched.
    if (var1 == 0.0)
        return false;
    double p = 1048576.0 - adcP;
    p = (p - var2 / 4096.0) * 6250.0 / var1;
    var1 = c.P9 * p * p / 2147483648.0;
    var2 = p * c.P8 / 32768.0;
    *pascal = p + (var1 + var2 + c.P7) / 16.0;
    return true;
}

double humidity(const bme280Calibration &c, int32_t adcH, double tFine)
{
    double h = tFine - 76800.0;
    // h changes meaning here: the right side still reads the temperature offset, which is zero at
    // 15 degrees (76800 / 5120), and the result is the humidity before its last correction.
    h = (adcH - (c.H4 * 64.0 + c.H5 / 16384.0 * h))
        * (c.H2 / 65536.0 * (1.0 + c.H6 / 67108864.0 * h * (1.0 + c.H3 / 67108864.0 * h)));
    h = h * (1.0 - c.H1 * h / 524288.0);
    if (h > 100.0)
        return 100.0;
    if (h < 0.0)
        return 0.0;
    return h;
}

} // namespace bme280Compensation
