/*
 * Builds complete sensor systems from a config.xml and checks that their readings arrive in the
 * datastore under the expected keys. Each test prepares its sources first: a temporary directory
 * that stands in for the system root, and chip or card models on an I2C bus reached through a
 * socket in that directory. It then writes the configuration, lets an eventLoop create and start
 * the instruments, and polls the store until the values appear. The threads are stopped at the end
 * of a test, while the store and the bus still exist.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "datastore.h"
#include "debugComponent.h"
#include "bme280Model.h"
#include "eventLoop.h"
#include "i2cBusServer.h"
#include "i2cBusThread.h"
#include "mainWindow.h"
#include "relayCardModel.h"
#include "timer.h"
#include "w1SlaveWriter.h"

// The sensors as the assembler builds them from config.xml, publishing into the store.
class tst_sensorAssembly : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void sensorsReachTheStore();
    void bme280SharesTheBusWithACard();

private:
    void writeFile(const QString &path, const QByteArray &content);

    std::unique_ptr<QTemporaryDir> root;
};

void tst_sensorAssembly::init()
{
    // Replacing the pointer also deletes the directory of the previous test with its contents.
    root.reset(new QTemporaryDir());
    QVERIFY(root->isValid());
    // Set before the assembler is built, so that the instruments look for /proc and /sys below the
    // temporary directory.
    qputenv("HESTAVAR_SYSROOT", root->path().toLocal8Bit());
}

void tst_sensorAssembly::cleanup()
{
    qunsetenv("HESTAVAR_SYSROOT");
}

// Creates missing parent directories. The file is closed when the function returns, so readers
// find the content complete. A failed check here leaves only this helper, not the calling test.
void tst_sensorAssembly::writeFile(const QString &path, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void tst_sensorAssembly::sensorsReachTheStore()
{
    const w1SlaveWriter w1(root->path());
    // The identifiers must match the device elements in the configuration below.
    QVERIFY(w1.write(QStringLiteral("28-000000000001"), 55.5));
    QVERIFY(w1.write(QStringLiteral("28-000000000002"), 41.25));
    // With the four processors 0-3, a load of 0.40 gives 0.40 / 4 * 100 = 10 per cent, the value
    // expected for "cpu".
    writeFile(root->path() + QStringLiteral("/proc/loadavg"), "0.40 0.30 0.20 1/100 42\n");
    writeFile(root->path() + QStringLiteral("/sys/devices/system/cpu/online"), "0-3\n");
    writeFile(root->path() + QStringLiteral("/proc/self/status"), "VmRSS:\t  4321 kB\n");
    // In thousandths of a degree: 47000 is published as 47.0.
    writeFile(root->path() + QStringLiteral("/sys/class/thermal/thermal_zone0/temp"), "47000\n");

    bme280Model chip;
    chip.registers().setEnvironment(19.5, 101000.0, 55.0);
    i2cBusThread bus;
    // The same path goes into the device element of the interface, which is how the instrument
    // reaches this bus.
    const QString socket = root->path() + QStringLiteral("/i2c-1.sock");
    QVERIFY(bus.start(socket));
    bus.server()->addDevice(bme280Model::defaultAddress, &chip);

    const QString config = root->path() + QStringLiteral("/config.xml");
    writeFile(config,
        QStringLiteral(R"(<telemetrydevice>
  <interface type="i2c"><name>bus1</name><device>%1</device></interface>
  <instrument type="bme280"><interface>bus1</interface><period>100</period></instrument>
  <instrument type="ds18b20"><dataprepend>flow</dataprepend><device>28-000000000001</device>
    <sampleperiod>50</sampleperiod></instrument>
  <instrument type="DS18B20"><dataprepend>return</dataprepend><device>28-000000000002</device>
    <sampleperiod>50</sampleperiod></instrument>
  <instrument type="internal"><period>50</period>
    <sensor type="cpu"/><sensor type="mem"/>
    <sensor type="diskfree"><filesystem name="rootFree">/</filesystem></sensor>
    <sensor type="temperature"><zone name="cpuTemperature">0</zone></sensor></instrument>
</telemetrydevice>)")
            .arg(socket)
            .toUtf8());

    datastore store;
    debugComponent logRoot;
    eventLoop assembler(&store, &logRoot, nullptr, nullptr, nullptr);
    QVERIFY(assembler.configureSystem(config));
    // Reached only if the type is accepted in both spellings, "ds18b20" and "DS18B20".
    QCOMPARE(assembler.instruments().size(), 4);
    assembler.start();

    // The instruments publish on their own schedule, so each value is awaited separately. The key
    // is the dataprepend "flow" followed by "temperature".
    QTRY_COMPARE_WITH_TIMEOUT(store.query(QStringLiteral("flowtemperature")).toDouble(), 55.5, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(store.query(QStringLiteral("returntemperature")).toDouble(), 41.25, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(store.query(QStringLiteral("cpu")).toDouble(), 10.0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(store.query(QStringLiteral("procMem")).toDouble(), 4321.0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(store.query(QStringLiteral("cpuTemperature")).toDouble(), 47.0, 10000);
    // Free space differs from machine to machine, so any positive value will do; a missing key
    // would read as 0.
    QTRY_VERIFY_WITH_TIMEOUT(store.query(QStringLiteral("rootFree")).toDouble() > 0.0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(store.query(QStringLiteral("SysTemperature")).toDouble() - 19.5) < 0.01, 10000);
    // 101000 Pa is stored as 1010 hPa.
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(store.query(QStringLiteral("SysPressure")).toDouble() - 1010.0) < 0.01, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(store.query(QStringLiteral("SysHumidity")).toDouble() - 55.0) < 0.05, 10000);
    assembler.stopThreads();
}

// The sensor's start holds the bus for over a second; the card on the same bus
// loses polls meanwhile and then both go on reading. The card polls four times a
// second: a bus that is busy nearly all the time (a slow, loaded test machine
// with a much faster poll) would starve the sensor's ten-try grab.
void tst_sensorAssembly::bme280SharesTheBusWithACard()
{
    bme280Model chip;
    chip.registers().setEnvironment(23.0, 99000.0, 35.0);
    relayCardModel card;
    // 1.5 and the later 1.25 are exact in binary, so they come through float and double unchanged
    // and can be compared without a tolerance.
    card.setPressure(1, 1.5f);
    i2cBusThread bus;
    const QString socket = root->path() + QStringLiteral("/card1.sock");
    QVERIFY(bus.start(socket));
    bus.server()->addDevice(bme280Model::defaultAddress, &chip);
    bus.server()->addDevice(relayCardModel::defaultAddress, &card);

    const QString config = root->path() + QStringLiteral("/config.xml");
    writeFile(config,
        QStringLiteral(R"(<telemetrydevice>
  <interface type="i2c"><name>bus1</name><device>%1</device></interface>
  <instrument type="boilerswitchboard"><dataprepend>card1</dataprepend><interface>bus1</interface>
    <period>250</period></instrument>
  <instrument type="bme280"><interface>bus1</interface><period>200</period></instrument>
</telemetrydevice>)")
            .arg(socket)
            .toUtf8());

    datastore store;
    debugComponent logRoot;
    timer water(&store, QStringLiteral("waterTimer"), QString());
    timer heat(&store, QStringLiteral("heatTimer"), QString());
    // This test hands the assembler a window and both timers, where the other one passes null
    // pointers.
    mainWindow gui(&store, &water, &heat);
    eventLoop assembler(&store, &logRoot, &gui, &water, &heat);
    QVERIFY(assembler.configureSystem(config));
    assembler.start();

    // The first values show that both devices got through their start on the shared bus.
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(store.query(QStringLiteral("SysPressure")).toDouble() - 990.0) < 0.01, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(store.query(QStringLiteral("card1Pressure1")).toDouble(), 1.5, 15000);
    // Old readings stay in the store, so only changed values can prove that both devices are still
    // being read.
    chip.registers().setEnvironment(24.0, 99000.0, 35.0);
    card.setPressure(1, 1.25f);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(store.query(QStringLiteral("SysTemperature")).toDouble() - 24.0) < 0.01, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(store.query(QStringLiteral("card1Pressure1")).toDouble(), 1.25, 15000);
    assembler.stopThreads();
}

// The main window is a widget and needs a full QApplication, so the variant without a GUI would
// not do here.
QTEST_MAIN(tst_sensorAssembly)
#include "tst_sensorAssembly.moc"
