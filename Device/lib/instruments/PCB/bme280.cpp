/*
 * Samples temperature, pressure and humidity from a BME280 at a fixed period and passes them to
 * decoderResult(). start() reads the configuration, sets up the timer, then identifies and
 * initialises the chip within one bus transaction; each timeout runs takeSample() in a transaction
 * of its own. The driver works on the shared `dev`, whose context is the bus that the read and
 * write callbacks cast back. The waits are plain sleeps, so the calling thread handles no events
 * meanwhile.
 */
#include "bme280.h"

#include <QThread>
#include <QTimer>

#include "configReport.h"
#include "debugComponent.h"
#include "i2cInterface.h"
#include "i2cTransaction.h"
#include "repeatedFailure.h"
#include "xmlConfig.h"

namespace
{
const int bmp280Id = 0x58;
const int measurementWaitMs = 100;
const double pressureLimitHPa = 1090.0;

// The driver hands each call the sensor's own bus as its context.
int8_t busRead(void *context, uint8_t reg, uint8_t *data, uint16_t length)
{
    auto *bus = static_cast<i2cInterface *>(context);
    // A null bus counts as a failed transfer; the driver takes 0 as success and anything else as
    // failure.
    return bus && bus->readRegister(reg, length, data) ? 0 : 1;
}

int8_t busWrite(void *context, uint8_t reg, uint8_t *data, uint16_t length)
{
    auto *bus = static_cast<i2cInterface *>(context);
    return bus && bus->writeRegister(reg, length, data) ? 0 : 1;
}

void busDelay(uint32_t ms)
{
    QThread::msleep(ms);
}
} // namespace

bme280::bme280(datastore *centralDataStore, QList<interface *> *ifList, QObject *parent)
    : instrument(centralDataStore, ifList, parent),
      i2cAddr(118),
      period(5000),
      sampleTimer(nullptr),
      i2cBus(nullptr),
      startupPauseMs(1000)
{
    name = QStringLiteral("bme280");
    storagePrepend = QStringLiteral("Sys");
    debug->configure(QStringLiteral("BME-280 Sensor"), 10005, -1);
}

// Takes effect only when called before start(), which sleeps for this long before it first reads
// the chip.
void bme280::setStartupPause(int ms)
{
    startupPauseMs = ms;
}

QStringList bme280::configKeys() const
{
    return instrument::configKeys()
        + QStringList { QStringLiteral("interface"), QStringLiteral("address"), QStringLiteral("period") };
}

void bme280::configureInstrument(QDomElement element)
{
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("interface")) {
            i2cBus = qobject_cast<i2cInterface *>(getInterface(child.text()));
            // The second lookup tells a name that exists but is no I2C bus, reported here, from a
            // name that getInterface() does not find.
            if (!i2cBus && getInterface(child.text()))
                configReport::add(child, QStringLiteral("Interface \"%1\" is not an I2C bus").arg(child.text()));
        } else if (key == QLatin1String("address")) {
            // Decimal only: 0x76 is written 118.
            i2cAddr = xmlConfig::toInt(child);
        } else if (key == QLatin1String("period")) {
            QString problem;
            // The present period is its own fallback, so a refused value leaves the default or an
            // earlier valid element in force.
            period = xmlConfig::readPositiveMs(child, period, &problem);
            debug->logProblem(problem);
        }
    }
}

void bme280::start()
{
    configureInstrument(configXML);
    if (!i2cBus) {
        debug->log(QStringLiteral("No I2C bus configured. Will not start instrument"), -1, debugMessage::warning);
        return;
    }
    dev.context = i2cBus;
    if (!debug->childComponents().contains(i2cBus->debug.get()))
        debug->addChild(i2cBus->debug.get());

    // The timer must exist before identifyAndInitialise(), which stops it when the chip does not
    // answer or is unknown.
    sampleTimer = new QTimer(this);
    sampleTimer->setInterval(period);
    sampleTimer->start();
    connect(sampleTimer, &QTimer::timeout, this, &bme280::takeSample);

    // Lives until start() returns, so it spans the whole identification.
    const i2cTransaction transaction(i2cBus, i2cAddr);
    if (!transaction.isReady()) {
        readFailure->failed(transaction.failure());
        return;
    }
    identifyAndInitialise();
}

void bme280::identifyAndInitialise()
{
    dev.read = busRead;
    dev.write = busWrite;
    dev.delay_ms = busDelay;
    QThread::msleep(static_cast<unsigned long>(startupPauseMs));

    unsigned char device = 0;
    // Reads the identifier directly, ahead of bme280_init(), so that the log can tell a silent
    // device, a BMP-280 and an unknown chip apart.
    if (!i2cBus->readRegister(bme280Register::chipId, 1, &device)) {
        debug->log(QStringLiteral("Device unavailable."), -1, debugMessage::warning);
        sampleTimer->stop();
        return;
    }
    if (device == bmp280Id) {
        debug->log(QStringLiteral("Device is a Bosch Sensortec BMP-280"));
    } else if (device == bme280Register::bme280Id) {
        debug->log(QStringLiteral("Device is a Bosch Sensortec BME-280"));
    } else {
        debug->log(QStringLiteral("Unknown device. Device will not be read."), -1, debugMessage::warning);
        sampleTimer->stop();
        return;
    }
    // A failed initialisation (always so for a BMP-280) leaves the driver
    // without calibration, and every sample then fails and says so.
    if (bme280_init(&dev) == bme280Status::ok)
        debug->log(QStringLiteral("Device initialised"));
}

void bme280::takeSample()
{
    bme280_data data;
    // Gathers the driver's results by OR: one non-zero status keeps it non-zero, whatever the
    // other calls return. The mixed value is no status code of its own, so only zero or non-zero
    // may be tested.
    int failed = 0;
    {
        // The inner block ends the transaction before the results are evaluated and passed on.
        const i2cTransaction transaction(i2cBus, i2cAddr);
        if (!transaction.isReady()) {
            readFailure->failed(transaction.failure());
            return;
        }
        // Code 5 is 16 times oversampling and filter code 4 is coefficient 16. Standby is not
        // selected, as it applies only to normal mode.
        dev.settings.osr_p = 5;
        dev.settings.osr_t = 5;
        dev.settings.osr_h = 5;
        dev.settings.filter = 4;
        const uint8_t allSettings = bme280Select::pressureOversampling | bme280Select::temperatureOversampling
            | bme280Select::humidityOversampling | bme280Select::filter;
        failed = bme280_set_sensor_settings(allSettings, &dev);
        // Forced mode makes a single measurement, so it has to be set again for every sample,
        // after the settings.
        failed |= bme280_set_sensor_mode(bme280Mode::forced, &dev);
        // Gives the measurement time to run; bme280_get_sensor_data() waits for one that is still
        // going on.
        QThread::msleep(measurementWaitMs);
        failed |= bme280_get_sensor_data(
            bme280Value::pressure | bme280Value::temperature | bme280Value::humidity, &data, &dev);
    }

    if (failed) {
        readFailure->failed(QStringLiteral("Failed to query device\n"));
        return;
    }
    readFailure->succeeded();
    // Pascal to hectopascal: 101325 Pa becomes 1013.25 hPa.
    const double hPa = data.pressure / 100.0;
    decoderResult(QStringLiteral("Temperature"), data.temperature);
    // A pressure of 1090 hPa or more is dropped without a message, while temperature and humidity
    // of the same sample still go out.
    if (hPa < pressureLimitHPa)
        decoderResult(QStringLiteral("Pressure"), hPa);
    decoderResult(QStringLiteral("Humidity"), data.humidity);
}
