/*
 * Runs the instrument against a simulated chip and judges it by two things: the resultAvailable
 * signals it emits and the messages it logs. A test sets the chip's registers, puts the chip on a
 * virtual bus, builds an instrument from an XML snippet and starts it, then waits with a deadline
 * for results or messages. The instrument looks its bus up by name in a list it receives by
 * pointer, so both the list and the bus have to outlive it. The chip model is shared by the tests
 * and is not reset between them.
 */
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

#include "bme280.h"
#include "bme280Model.h"
#include "captureDebugClient.h"
#include "debugComponent.h"
#include "i2cBusServer.h"
#include "i2cInterface.h"
#include "virtualBus.h"
#include "xmlElement.h"

// Makes the enum usable as a column type in the data table of identification(), where values
// travel inside a QVariant.
Q_DECLARE_METATYPE(i2cBusServer::fault)

namespace
{
const QString component = QStringLiteral("BME-280 Sensor");
}

// The instrument against a BME280 model on the virtual I2C bus.
class tst_bme280 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void identification_data();
    void identification();
    void pressureLimit_data();
    void pressureLimit();
    void decimalAddress_data();
    void decimalAddress();
    void noBus_data();
    void noBus();
    void busHeldSkipsSample();
    void sensorsOnTwoBusesKeepApart();

private:
    std::unique_ptr<bme280> makeInstrument(const QString &children);
    QStringList instrumentTexts() const;

    std::unique_ptr<virtualBus> wire;
    // Holds plain pointers and owns nothing. makeInstrument() hands out the address of this list,
    // so a test that adds a local bus takes it out again once the instruments no longer need it.
    QList<interface *> interfaces;
    // init() leaves this object alone, so its identifier and environment carry over from one row
    // or test to the next. identification() writes the identifier in every row, and its last row
    // leaves 0x60 for the tests that follow.
    bme280Model chip;
    captureDebugClient log;
};

void tst_bme280::init()
{
    wire = std::make_unique<virtualBus>();
    QVERIFY(wire->start());
    interfaces = { wire->bus() };
    log.clear();
}

// The list is emptied before the virtual bus is destroyed, so it never holds a pointer to a bus
// that is gone. This also covers a test that returned early on a failed check, before its own
// removeAll().
void tst_bme280::cleanup()
{
    interfaces.clear();
    wire.reset();
}

// Places the given child elements inside an instrument element and configures from it, but does
// not start the instrument. That leaves the test room to attach a signal spy first. The log client
// is registered ahead of configure(), so messages from the configuration step can be captured too.
std::unique_ptr<bme280> tst_bme280::makeInstrument(const QString &children)
{
    std::unique_ptr<bme280> inst(new bme280(nullptr, &interfaces));
    inst->debug->registerWithClient(&log);
    inst->setStartupPause(10);
    inst->configure(xmlElement(QStringLiteral("<instrument type='bme280'>%1</instrument>").arg(children)));
    return inst;
}

// Filters the log by component name and keeps the order of the messages, so a test can compare the
// whole list and thereby also prove that nothing else was logged by the instrument.
QStringList tst_bme280::instrumentTexts() const
{
    QStringList texts;
    for (const debugMessage &m : log.messages()) {
        if (m.componentName == component)
            texts.append(m.debugData);
    }
    return texts;
}

// A row gives the chip identifier, a bus fault, the messages logged by start(), whether the sample
// timer then runs, and the message a failing sample leaves. Identifier and sampling are separate
// matters: the 0x58 chip is recognised and sampled, yet its samples fail.
void tst_bme280::identification_data()
{
    QTest::addColumn<int>("chipId");
    QTest::addColumn<i2cBusServer::fault>("fault");
    QTest::addColumn<QStringList>("startMessages");
    QTest::addColumn<bool>("sampling");
    QTest::addColumn<QString>("sampleMessage"); // empty: the sample publishes

    QTest::newRow("BME280") << 0x60 << i2cBusServer::noFault
                            << QStringList { "Device is a Bosch Sensortec BME-280", "Device initialised" } << true
                            << QString();
    QTest::newRow("BMP280") << 0x58 << i2cBusServer::noFault << QStringList { "Device is a Bosch Sensortec BMP-280" }
                            << true << "Failed to query device\n";
    QTest::newRow("unknown chip") << 0x55 << i2cBusServer::noFault
                                  << QStringList { "Unknown device. Device will not be read." } << false << QString();
    QTest::newRow("identifier unreadable")
        << 0x60 << i2cBusServer::nackAddress << QStringList { "Device unavailable." } << false << QString();
    // Here the timer runs although start() could not set the address. The start message and the
    // sample message are the same text, so the failing samples must add no second copy.
    QTest::newRow("address refused") << 0x60 << i2cBusServer::refuseAddress
                                     << QStringList { "Failed to set address on I2C bus" } << true
                                     << "Failed to set address on I2C bus";
}

void tst_bme280::identification()
{
    QFETCH(int, chipId);
    QFETCH(i2cBusServer::fault, fault);
    QFETCH(QStringList, startMessages);
    QFETCH(bool, sampling);
    QFETCH(QString, sampleMessage);

    chip.registers().setChipId(static_cast<uint8_t>(chipId));
    chip.registers().setEnvironment(21.5, 98765.0, 40.0);
    wire->server()->addDevice(bme280Model::defaultAddress, &chip);
    wire->server()->injectFault(bme280Model::defaultAddress, fault);

    std::unique_ptr<bme280> inst = makeInstrument(QStringLiteral("<interface>bus1</interface><period>50</period>"));
    QSignalSpy spy(inst.get(), &instrument::resultAvailable);
    QVERIFY(spy.isValid());
    inst->start();
    // Compared straight after start() without running the event loop, so identification has to be
    // complete when start() returns.
    QCOMPARE(instrumentTexts(), startMessages);
    const auto *timer = inst->findChild<QTimer *>();
    QVERIFY(timer);
    QCOMPARE(timer->isActive(), sampling);
    if (!sampling)
        return;

    if (!sampleMessage.isEmpty()) {
        // When the address is refused, this holds at once because start() already logged the text.
        // The 300 ms that follow span about six periods of 50 ms, enough for a repeated message to
        // show.
        QTRY_VERIFY_WITH_TIMEOUT(instrumentTexts().count(sampleMessage) >= 1, 10000);
        // Every sample fails, and the failure is told once while it lasts.
        QTest::qWait(300);
        QCOMPARE(instrumentTexts().count(sampleMessage), 1);
        QCOMPARE(spy.count(), 0);
        QVERIFY(timer->isActive());
        return;
    }
    // Three results make one sample, in the fixed order temperature, pressure, humidity. The
    // pressure was set in pascal and is published in hectopascal: 98765.0 becomes 987.65.
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3, 10000);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("SysTemperature"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("SysPressure"));
    QCOMPARE(spy.at(2).at(0).toString(), QStringLiteral("SysHumidity"));
    QVERIFY(qAbs(spy.at(0).at(1).toDouble() - 21.5) < 0.01);
    QVERIFY(qAbs(spy.at(1).at(1).toDouble() - 987.65) < 0.01);
    QVERIFY(qAbs(spy.at(2).at(1).toDouble() - 40.0) < 0.05);
    QCOMPARE(instrumentTexts(), startMessages);
}

void tst_bme280::pressureLimit_data()
{
    QTest::addColumn<double>("pascal");
    QTest::addColumn<QStringList>("keys");

    // The model's raw pressure resolves about 0.2 Pa, so the cases stand half
    // a pascal either side of 1090 hPa.
    QTest::newRow("just above 1090 hPa") << 109000.5 << QStringList { "SysTemperature", "SysHumidity" };
    QTest::newRow("just below 1090 hPa") << 108999.5 << QStringList { "SysTemperature", "SysPressure", "SysHumidity" };
}

// Takes the first results in order and compares their keys. If a pressure above the limit were
// published, it would stand second, where the first row expects SysHumidity.
void tst_bme280::pressureLimit()
{
    QFETCH(double, pascal);
    QFETCH(QStringList, keys);

    chip.registers().setEnvironment(18.0, pascal, 60.0);
    wire->server()->addDevice(bme280Model::defaultAddress, &chip);
    std::unique_ptr<bme280> inst = makeInstrument(
        QStringLiteral("<interface>bus1</interface><dataprepend>Sys</dataprepend><period>50</period>"));
    QSignalSpy spy(inst.get(), &instrument::resultAvailable);
    inst->start();
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= keys.size(), 10000);

    QStringList published;
    for (int i = 0; i < keys.size(); ++i)
        published.append(spy.at(i).at(0).toString());
    QCOMPARE(published, keys);
    // The tolerance of 0.003 hPa is 0.3 Pa: wider than the model's step of about 0.2 Pa, but
    // narrower than the 0.5 Pa between the set value and the limit.
    if (keys.contains(QStringLiteral("SysPressure")))
        QVERIFY(qAbs(spy.at(1).at(1).toDouble() - pascal / 100.0) < 0.003);
}

void tst_bme280::decimalAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");

    QTest::newRow("119 is 0x77") << "119"
                                 << "Device is a Bosch Sensortec BME-280";
    QTest::newRow("hexadecimal reads as 0") << "0x77"
                                            << "Device unavailable.";
}

// The chip answers at 0x77, which is 119 in decimal. The text "0x77" is not taken as that number,
// so the instrument finds no device. value(0) yields an empty string when nothing was logged,
// which fails the comparison instead of reading past the end.
void tst_bme280::decimalAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, message);

    wire->server()->addDevice(0x77, &chip);
    std::unique_ptr<bme280> inst
        = makeInstrument(QStringLiteral("<interface>bus1</interface><address>%1</address>").arg(address));
    inst->start();
    QCOMPARE(instrumentTexts().value(0), message);
}

void tst_bme280::noBus_data()
{
    QTest::addColumn<QString>("children");
    QTest::newRow("no interface key") << QString();
    QTest::newRow("unknown interface") << "<interface>bus9</interface>";
    QTest::newRow("not an I2C bus") << "<interface>serial1</interface>";
}

// A missing key, an unknown name and a bus of another type must end alike: one message and no
// timer object at all, rather than a stopped one.
void tst_bme280::noBus()
{
    QFETCH(QString, children);

    interface other;
    other.configure(xmlElement(QStringLiteral("<interface type='serial'><name>serial1</name></interface>")));
    interfaces.append(&other);
    std::unique_ptr<bme280> inst = makeInstrument(children);
    inst->start();
    QCOMPARE(instrumentTexts(), QStringList { "No I2C bus configured. Will not start instrument" });
    QVERIFY(!inst->findChild<QTimer *>());
    interfaces.removeAll(&other);
}

void tst_bme280::busHeldSkipsSample()
{
    chip.registers().setEnvironment(22.0, 100000.0, 50.0);
    wire->server()->addDevice(bme280Model::defaultAddress, &chip);

    // Temperatures published, counted on this thread as the assembler's store would receive them.
    int temperatures = 0;
    // Lives on the test thread while the instrument emits from the worker, so the connection is
    // queued and the counter is touched by one thread alone. It therefore changes only when this
    // thread handles events.
    QObject receiver;
    QThread worker;
    // Ownership is released because the instrument has to be deleted on the worker thread, not by
    // a smart pointer on this one.
    bme280 *inst = makeInstrument(QStringLiteral("<interface>bus1</interface><period>100</period>")).release();
    connect(inst, &instrument::resultAvailable, &receiver, [&temperatures](const QString &key) {
        if (key == QLatin1String("SysTemperature"))
            ++temperatures;
    });
    inst->moveToThread(&worker);
    connect(&worker, &QThread::started, inst, &bme280::start);
    worker.start();
    QVERIFY(log.waitFor(QStringLiteral("Device initialised"), 10000));

    // Holding the bus longer than a grab's ten attempts costs the instrument a sample.
    QVERIFY(wire->bus()->grabBus());
    const int beforeHold = temperatures;
    QTRY_VERIFY_WITH_TIMEOUT(instrumentTexts().contains(QStringLiteral("Failed to grab I2C bus")), 10000);
    // At most a sample finished just before the grab is still on its way.
    QVERIFY(temperatures <= beforeHold + 1);
    const int atRelease = temperatures;
    wire->bus()->releaseBus();

    // One more temperature could still be a queued one from before the hold, so two are asked for.
    // With 4 at the release, the count has to reach 6.
    QTRY_VERIFY_WITH_TIMEOUT(temperatures > atRelease + 1, 10000);
    QVERIFY(!instrumentTexts().contains(QStringLiteral("Failed to query device\n")));

    // The deletion runs on the instrument's own thread, where its timer belongs, and this call
    // blocks until it is done. It has to come before quit(), because without a running event loop
    // the call would never be served.
    QMetaObject::invokeMethod(inst, [inst]() { delete inst; }, Qt::BlockingQueuedConnection);
    worker.quit();
    QVERIFY(worker.wait(10000));
}

// Each sensor's traffic goes to its own bus, also after another sensor on
// another bus has started.
void tst_bme280::sensorsOnTwoBusesKeepApart()
{
    chip.registers().setEnvironment(21.0, 100000.0, 40.0);
    wire->server()->addDevice(bme280Model::defaultAddress, &chip);
    bme280Model secondChip;
    secondChip.registers().setEnvironment(30.0, 95000.0, 60.0);
    virtualBus secondWire;
    QVERIFY(secondWire.start(QStringLiteral("bus2")));
    secondWire.server()->addDevice(bme280Model::defaultAddress, &secondChip);
    interfaces.append(secondWire.bus());

    std::unique_ptr<bme280> first
        = makeInstrument(QStringLiteral("<interface>bus1</interface><dataprepend>A</dataprepend><period>50</period>"));
    std::unique_ptr<bme280> second
        = makeInstrument(QStringLiteral("<interface>bus2</interface><dataprepend>B</dataprepend><period>50</period>"));
    QSignalSpy firstSpy(first.get(), &instrument::resultAvailable);
    QSignalSpy secondSpy(second.get(), &instrument::resultAvailable);
    QVERIFY(firstSpy.isValid() && secondSpy.isValid());
    first->start();
    second->start();
    QCOMPARE(log.count(QStringLiteral("Device initialised")), 2);
    // Six results are two full samples from each sensor. The set temperatures, 21 and 30 degrees,
    // lie far beyond the 0.01 tolerance, so a reading from the wrong bus would show.
    QTRY_VERIFY_WITH_TIMEOUT(firstSpy.count() >= 6 && secondSpy.count() >= 6, 10000);
    for (const QList<QVariant> &result : firstSpy) {
        if (result.at(0).toString() == QLatin1String("ATemperature"))
            QVERIFY2(qAbs(result.at(1).toDouble() - 21.0) < 0.01, qPrintable(result.at(1).toString()));
    }
    for (const QList<QVariant> &result : secondSpy) {
        if (result.at(0).toString() == QLatin1String("BTemperature"))
            QVERIFY2(qAbs(result.at(1).toDouble() - 30.0) < 0.01, qPrintable(result.at(1).toString()));
    }
    QVERIFY(!instrumentTexts().contains(QStringLiteral("Failed to query device\n")));
    // Both instruments go first, then the list entry, and the second bus last as it leaves scope,
    // so no pointer outlives what it points to.
    second.reset();
    first.reset();
    interfaces.removeAll(secondWire.bus());
}

QTEST_GUILESS_MAIN(tst_bme280)
#include "tst_bme280.moc"
