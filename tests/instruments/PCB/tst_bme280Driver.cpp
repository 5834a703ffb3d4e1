/*
 * Tests the BME280 driver functions and the compensation formulas beneath them without an
 * instrument or a bus. The formula tests call bme280Compensation directly with known raw values
 * and calibration words. The driver tests build a device from three callbacks that lead to a fake
 * chip, which answers from a register model, records writes and delays, and can be told to fail.
 * The callbacks reach it through one global pointer, which init() sets for each test row. A
 * measurement follows the order init, settings, forced mode, then reading the data.
 */
#include <QList>
#include <QPair>
#include <QTest>
#include <QThread>
#include <QVector>

#include <cstring>

#include "bme280Compensation.h"
#include "bme280Driver.h"
#include "bme280Registers.h"

namespace
{
// The chip behind the driver's callbacks, with the faults a bus can show.
struct fakeChip {
    bme280Registers regs;
    QList<int> idAnswers; // consumed by reads of the identifier; -1 fails the read
    int idReads = 0;
    // Registers below this number go on answering; -1 switches the fault off.
    int failReadsFrom = -1; // register from which every read fails
    // Register and value of each byte written, in order.
    QList<QPair<int, int>> writes;
    QList<uint32_t> delays;
};
// The callbacks ignore their first argument and find the chip here, so the pointer must be set
// before any driver call.
fakeChip *chip = nullptr;

// Returns 0 for success and 1 for a failed read. Scripted identifier answers come first; once they
// are used up, identifier reads go to the register model like the others.
int8_t readCallback(void *, uint8_t reg, uint8_t *data, uint16_t length)
{
    if (reg == bme280Register::chipId) {
        // Counted before the answer is chosen, so failed reads count as well.
        ++chip->idReads;
        if (!chip->idAnswers.isEmpty()) {
            const int answer = chip->idAnswers.takeFirst();
            if (answer < 0)
                return 1;
            *data = static_cast<uint8_t>(answer);
            return 0;
        }
    }
    if (chip->failReadsFrom >= 0 && reg >= chip->failReadsFrom)
        return 1;
    const QByteArray bytes = chip->regs.read(reg, length);
    std::memcpy(data, bytes.constData(), length);
    return 0;
}

int8_t writeCallback(void *, uint8_t reg, uint8_t *data, uint16_t length)
{
    // The register number stays the same for each byte of a longer write, both in the record and
    // in the model.
    for (int i = 0; i < length; ++i) {
        chip->writes.append({ reg, data[i] });
        chip->regs.write(reg, data[i]);
    }
    return 0;
}

void delayCallback(uint32_t ms)
{
    chip->delays.append(ms);
    // Really sleeps, so that time passes between the driver's polls for the end of a measurement.
    QThread::msleep(ms);
}

bme280_dev device()
{
    bme280_dev dev;
    dev.read = readCallback;
    dev.write = writeCallback;
    dev.delay_ms = delayCallback;
    return dev;
}

void applyControllerSettings(bme280_dev &dev)
{
    dev.settings.osr_p = 5;
    dev.settings.osr_t = 5;
    dev.settings.osr_h = 5;
    dev.settings.filter = 4;
}

// The datasheet's worked example.
bme280Calibration exampleCalibration()
{
    // Only the temperature and pressure words are filled in; the humidity test takes the model's
    // default calibration instead.
    bme280Calibration c;
    c.T1 = 27504;
    c.T2 = 26435;
    c.T3 = -1000;
    c.P1 = 36477;
    c.P2 = -10685;
    c.P3 = 3024;
    c.P4 = 2855;
    c.P5 = 140;
    c.P6 = -7;
    c.P7 = 15500;
    c.P8 = -14600;
    c.P9 = 6000;
    return c;
}
} // namespace

class tst_bme280Driver : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void datasheetExample();
    void pressureWithZeroCalibrationFails();
    void humidityIsLimited_data();
    void humidityIsLimited();
    void unpackCalibration_data();
    void unpackCalibration();

    void initIdentifies_data();
    void initIdentifies();
    void initResetsAndReadsCalibration();
    void settingsAndForcedModeRegisters();
    void roundTripThroughModel_data();
    void roundTripThroughModel();
    void measurementNotFinished();
    void skippedHumidityIsNoReading();
    void dataReadFailure();
    void missingCallback();

private:
    // Owns the chip that the global pointer refers to.
    std::unique_ptr<fakeChip> fake;
};

// Runs before every data row, so counters, recorded writes and scripted answers start empty each
// time.
void tst_bme280Driver::init()
{
    fake.reset(new fakeChip());
    chip = fake.get();
}

void tst_bme280Driver::cleanup()
{
    chip = nullptr;
}

void tst_bme280Driver::datasheetExample()
{
    const bme280Calibration c = exampleCalibration();
    double tFine = 0.0;
    // Must come before the pressure, which needs the fine temperature returned here. The two
    // agree: 128422.2869 / 5120 is about 25.0825 degrees.
    const double celsius = bme280Compensation::temperature(c, 519888, &tFine);
    QVERIFY2(qAbs(celsius - 25.08) < 0.005, qPrintable(QString::number(celsius, 'f', 6)));
    QVERIFY2(qAbs(tFine - 128422.2869) < 0.001, qPrintable(QString::number(tFine, 'f', 6)));

    double pascal = 0.0;
    QVERIFY(bme280Compensation::pressure(c, 415148, tFine, &pascal));
    QVERIFY2(qAbs(pascal - 100653.27) < 0.01, qPrintable(QString::number(pascal, 'f', 6)));
}

void tst_bme280Driver::pressureWithZeroCalibrationFails()
{
    bme280Calibration c = exampleCalibration();
    // P1 is a factor of the divisor in the pressure formula, so zero would mean dividing by zero.
    c.P1 = 0;
    double pascal = -1.0;
    QVERIFY(!bme280Compensation::pressure(c, 415148, 128422.0, &pascal));
    // On failure the output is left as it was, so the caller's -1.0 is still there.
    QCOMPARE(pascal, -1.0);
}

void tst_bme280Driver::humidityIsLimited_data()
{
    QTest::addColumn<int>("adcH");
    QTest::addColumn<double>("expected");
    QTest::newRow("raw 0 reads 0") << 0 << 0.0;
    QTest::newRow("raw maximum reads 100") << 0xFFFF << 100.0;
}

void tst_bme280Driver::humidityIsLimited()
{
    QFETCH(int, adcH);
    QFETCH(double, expected);
    // The results are limited to 0 and 100 per cent, so they can be compared without a tolerance
    // of their own.
    QCOMPARE(bme280Compensation::humidity(bme280Registers::defaultCalibration(), adcH, 128422.0), expected);
}

void tst_bme280Driver::unpackCalibration_data()
{
    QTest::addColumn<QByteArray>("humidityBlock"); // registers 0xE1..0xE7
    QTest::addColumn<int>("H2");
    QTest::addColumn<int>("H3");
    QTest::addColumn<int>("H4");
    QTest::addColumn<int>("H5");
    QTest::addColumn<int>("H6");

    // H2 is 0x016A = 362, low byte first. H4 and H5 share the byte 0x2E: H4 is 0x13 followed by
    // its low nibble, 0x13E = 318, and H5 is 0x03 followed by its high nibble, 0x032 = 50.
    QTest::newRow("typical") << QByteArray::fromHex("6a0100132e031e") << 362 << 0 << 318 << 50 << 30;
    // The shared byte 0xA5 gives its 5 to H4 and its A to H5; swapped nibbles would give 0xBA and
    // 0xC5.
    QTest::newRow("nibbles kept apart") << QByteArray::fromHex("0000000ba50c00") << 0 << 0 << 0xB5 << 0xCA << 0;
    // H3 is an unsigned byte, so 0xFF stays 255, while H6 is signed and 0x81 becomes -127.
    QTest::newRow("negative H6") << QByteArray::fromHex("0000ff00000081") << 0 << 255 << 0 << 0 << -127;
    // H4 and H5 are signed 12-bit values: 0xFFF is -1 and 0xF00 is -256, so the sign has to be
    // extended from bit 11.
    QTest::newRow("negative H4 and H5") << QByteArray::fromHex("00ff00ff0ff0f0") << -256 << 0 << -1 << -256 << -16;
}

void tst_bme280Driver::unpackCalibration()
{
    QFETCH(QByteArray, humidityBlock);
    QFETCH(int, H2);
    QFETCH(int, H3);
    QFETCH(int, H4);
    QFETCH(int, H5);
    QFETCH(int, H6);

    // Temperature and pressure words are little-endian; T1 and P1 unsigned.
    QByteArray tp = QByteArray::fromHex("ffff0080feff") + QByteArray(19, '\0') + QByteArray::fromHex("4b");
    // Bytes 0 to 5 hold T1 to T3. Bytes 6 and 7 hold P1, where 0x34 0x92 reads as 0x9234, and the
    // last byte, 25, is H1.
    tp[6] = char(0x34);
    tp[7] = char(0x92);
    // 6 + 19 + 1 bytes. unpack() only gets a pointer and cannot check the length itself.
    QCOMPARE(tp.size(), bme280Compensation::tpBlockLength);
    const bme280Calibration c = bme280Compensation::unpack(reinterpret_cast<const uint8_t *>(tp.constData()),
        reinterpret_cast<const uint8_t *>(humidityBlock.constData()));
    QCOMPARE(int(c.T1), 0xFFFF);
    QCOMPARE(int(c.T2), -32768);
    QCOMPARE(int(c.T3), -2);
    QCOMPARE(int(c.P1), 0x9234);
    QCOMPARE(int(c.H1), 0x4b);
    QCOMPARE(int(c.H2), H2);
    QCOMPARE(int(c.H3), H3);
    QCOMPARE(int(c.H4), H4);
    QCOMPARE(int(c.H5), H5);
    QCOMPARE(int(c.H6), H6);
}

void tst_bme280Driver::initIdentifies_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("reads");

    QTest::newRow("BME280 at once") << QList<int> { 0x60 } << int(bme280Status::ok) << 1;
    QTest::newRow("BME280 on the fifth read") << QList<int> { -1, -1, 0x00, -1, 0x60 } << int(bme280Status::ok) << 5;
    // A readable but wrong identifier does not end the search early; all five reads are used
    // before the chip is rejected.
    QTest::newRow("BMP280") << QList<int> { 0x58, 0x58, 0x58, 0x58, 0x58 } << int(bme280Status::wrongChip) << 5;
    QTest::newRow("unknown chip") << QList<int> { 0x55, 0x55, 0x55, 0x55, 0x55 } << int(bme280Status::wrongChip) << 5;
    // When no read succeeds the result is a bus failure, which keeps a silent bus apart from a
    // foreign chip.
    QTest::newRow("no answer") << QList<int> { -1, -1, -1, -1, -1 } << int(bme280Status::busFailure) << 5;
    // The sixth answer would be right, but the driver stops after five reads.
    QTest::newRow("too late") << QList<int> { -1, -1, -1, -1, -1, 0x60 } << int(bme280Status::busFailure) << 5;
}

void tst_bme280Driver::initIdentifies()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, result);
    QFETCH(int, reads);

    fake->idAnswers = answers;
    bme280_dev dev = device();
    QCOMPARE(int(bme280_init(&dev)), result);
    QCOMPARE(fake->idReads, reads);
    // One millisecond between identifier reads that did not find the chip.
    const int misses = reads - (result == bme280Status::ok ? 1 : 0);
    // Success on the fifth read means four waits, five misses mean five. Only these first delays
    // are compared; later ones are left unchecked.
    QCOMPARE(fake->delays.mid(0, misses), QVector<uint32_t>(misses, 1u).toList());
    QCOMPARE(dev.calibrated, result == bme280Status::ok);
    if (result != bme280Status::ok) {
        // A chip that was not identified must not be written to, not even with the reset.
        QVERIFY(fake->writes.isEmpty());
        // A chip that was not initialised gives no readings.
        bme280_data data;
        QCOMPARE(int(bme280_get_sensor_data(7, &data, &dev)), int(bme280Status::notInitialised));
    }
}

void tst_bme280Driver::initResetsAndReadsCalibration()
{
    bme280_dev dev = device();
    QCOMPARE(int(bme280_init(&dev)), int(bme280Status::ok));
    QCOMPARE(int(dev.chip_id), 0x60);
    // The soft reset, 0xB6 to register 0xE0, is the only write during initialisation.
    QCOMPARE(fake->writes, (QList<QPair<int, int>> { { 0xE0, 0xB6 } }));

    // The words compared come from both calibration blocks and include H4 and H5, which share a
    // byte.
    const bme280Calibration expected = fake->regs.calibration();
    QCOMPARE(int(dev.calib.T1), int(expected.T1));
    QCOMPARE(int(dev.calib.P9), int(expected.P9));
    QCOMPARE(int(dev.calib.H1), int(expected.H1));
    QCOMPARE(int(dev.calib.H4), int(expected.H4));
    QCOMPARE(int(dev.calib.H5), int(expected.H5));
    QCOMPARE(int(dev.calib.H6), int(expected.H6));
}

void tst_bme280Driver::settingsAndForcedModeRegisters()
{
    bme280_dev dev = device();
    QCOMPARE(int(bme280_init(&dev)), 0);
    // Drops the reset written by bme280_init(), so that only the settings and mode writes are
    // compared.
    fake->writes.clear();

    applyControllerSettings(dev);
    QCOMPARE(int(bme280_set_sensor_settings(15, &dev)), 0);
    QCOMPARE(int(bme280_set_sensor_mode(bme280Mode::forced, &dev)), 0);

    // Sleep before config, humidity before ctrl_meas, then the forced start.
    const QList<QPair<int, int>> expected { { 0xF4, 0x00 }, { 0xF2, 0x05 }, { 0xF4, 0xB4 }, { 0xF5, 0x10 },
        { 0xF4, 0xB5 } };
    // Temperature oversampling sits in bits 5 to 7 and pressure in bits 2 to 4, so 5 and 5 give
    // 0xA0 + 0x14 = 0xB4; forced mode adds 1. Filter 4 shifted by two bits gives 0x10.
    QCOMPARE(fake->writes, expected);
}

void tst_bme280Driver::roundTripThroughModel_data()
{
    QTest::addColumn<double>("celsius");
    QTest::addColumn<double>("pascal");
    QTest::addColumn<double>("percentRH");

    QTest::newRow("room") << 21.5 << 101325.0 << 45.0;
    QTest::newRow("cold and dry") << -10.0 << 95000.0 << 5.0;
    QTest::newRow("warm and humid") << 35.0 << 103000.0 << 95.0;
    QTest::newRow("filter boundary") << 20.0 << 109000.0 << 50.0;
}

void tst_bme280Driver::roundTripThroughModel()
{
    QFETCH(double, celsius);
    QFETCH(double, pascal);
    QFETCH(double, percentRH);

    // The model turns these values into raw readings and the driver must turn them back, so an
    // error on either side shows as a difference.
    fake->regs.setEnvironment(celsius, pascal, percentRH);
    bme280_dev dev = device();
    QCOMPARE(int(bme280_init(&dev)), 0);
    applyControllerSettings(dev);
    QCOMPARE(int(bme280_set_sensor_settings(15, &dev)), 0);
    QCOMPARE(int(bme280_set_sensor_mode(bme280Mode::forced, &dev)), 0);
    bme280_data data;
    QCOMPARE(int(bme280_get_sensor_data(7, &data, &dev)), 0);

    QVERIFY2(qAbs(data.temperature - celsius) < 0.001, qPrintable(QString::number(data.temperature, 'f', 5)));
    QVERIFY2(qAbs(data.pressure - pascal) < 0.5, qPrintable(QString::number(data.pressure, 'f', 3)));
    QVERIFY2(qAbs(data.humidity - percentRH) < 0.01, qPrintable(QString::number(data.humidity, 'f', 4)));
}

void tst_bme280Driver::measurementNotFinished()
{
    // Far longer than the driver goes on polling, so it has to give up with notReady instead of
    // waiting for the end.
    fake->regs.setMeasurementMs(10000);
    bme280_dev dev = device();
    QCOMPARE(int(bme280_init(&dev)), 0);
    applyControllerSettings(dev);
    QCOMPARE(int(bme280_set_sensor_settings(15, &dev)), 0);
    QCOMPARE(int(bme280_set_sensor_mode(bme280Mode::forced, &dev)), 0);
    bme280_data data;
    QCOMPARE(int(bme280_get_sensor_data(7, &data, &dev)), int(bme280Status::notReady));

    // A measurement that ends while the driver polls is read.
    fake->regs.setMeasurementMs(20);
    // Forced mode makes a single measurement, so another one is started for the shorter time.
    QCOMPARE(int(bme280_set_sensor_mode(bme280Mode::forced, &dev)), 0);
    QCOMPARE(int(bme280_get_sensor_data(7, &data, &dev)), 0);
}

void tst_bme280Driver::skippedHumidityIsNoReading()
{
    bme280_dev dev = device();
    QCOMPARE(int(bme280_init(&dev)), 0);
    applyControllerSettings(dev);
    dev.settings.osr_h = 0;
    QCOMPARE(int(bme280_set_sensor_settings(15, &dev)), 0);
    QCOMPARE(int(bme280_set_sensor_mode(bme280Mode::forced, &dev)), 0);
    // Gives the measurement time to end, so that notReady below comes from the skipped humidity
    // and not from a chip still at work.
    QThread::msleep(100);
    bme280_data data;
    QCOMPARE(int(bme280_get_sensor_data(7, &data, &dev)), int(bme280Status::notReady));
    // 3 leaves humidity out of the request, and temperature and pressure can then be read.
    QCOMPARE(int(bme280_get_sensor_data(3, &data, &dev)), 0);
}

void tst_bme280Driver::dataReadFailure()
{
    bme280_dev dev = device();
    QCOMPARE(int(bme280_init(&dev)), 0);
    // Set after initialisation, which needs its own reads to succeed.
    fake->failReadsFrom = bme280Register::data;
    bme280_data data;
    QCOMPARE(int(bme280_get_sensor_data(7, &data, &dev)), int(bme280Status::busFailure));
}

void tst_bme280Driver::missingCallback()
{
    bme280_dev dev = device();
    // Read and write are still present; one missing callback is enough for all four functions to
    // refuse.
    dev.delay_ms = nullptr;
    bme280_data data;
    QCOMPARE(int(bme280_init(&dev)), int(bme280Status::missingCallback));
    QCOMPARE(int(bme280_set_sensor_settings(15, &dev)), int(bme280Status::missingCallback));
    QCOMPARE(int(bme280_set_sensor_mode(1, &dev)), int(bme280Status::missingCallback));
    QCOMPARE(int(bme280_get_sensor_data(7, &data, &dev)), int(bme280Status::missingCallback));
    // The check comes before any traffic, so the chip was not even asked for its identifier.
    QCOMPARE(fake->idReads, 0);
}

QTEST_GUILESS_MAIN(tst_bme280Driver)
#include "tst_bme280Driver.moc"
