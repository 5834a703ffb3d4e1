#include <QDomElement>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "datastore.h"
#include "debugComponent.h"
#include "eventLoop.h"
#include "instrument.h"
#include "mainWindow.h"
#include "timer.h"

namespace
{
bool writeFile(const QString &path, const QString &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content.toUtf8()) == content.toUtf8().size();
}

// What the program puts together around the assembler, for the files in `confDir`.
struct heatingSystem {
    explicit heatingSystem(const QString &confDir)
        : water(&store, QStringLiteral("waterTimer"), confDir + "waterTimer.xml"),
          heat(&store, QStringLiteral("heatTimer"), confDir + "heatTimer.xml"),
          window(&store, &water, &heat)
    {
        root.configure(QStringLiteral("Heating Control System"), 0, -1);
    }
    QVariant value(const char *key) const { return store.query(QLatin1String(key)); }

    debugComponent root;
    datastore store;
    timer water;
    timer heat;
    mainWindow window;
};
} // namespace

// The heating units put together by the assembler as the program does, each on
// its own thread, coupled only through the store: a thermostat written into the
// store drives the pump, boiler and valve demand keys.
class tst_heatingAssembly : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<datastoreElementType>("datastoreElementType"); }
    void thermostatDrivesDemandKeys();
    void stopRequestKeepsCirculation_data();
    void stopRequestKeepsCirculation();
    void logicAwaitsItsCardsReport_data();
    void logicAwaitsItsCardsReport();
};

void tst_heatingAssembly::thermostatDrivesDemandKeys()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString confDir = dir.path() + QLatin1Char('/');
    // Heating programmed all day, every day; no hot-water programme.
    QVERIFY(writeFile(confDir + "heatTimer.xml",
        "<heatingtimer><period><title>All day</title><daymask>127</daymask>"
        "<duration>1440</duration></period></heatingtimer>"));
    QVERIFY(writeFile(confDir + "config.xml",
        "<telemetrydevice>"
        "<instrument type=\"ControlLogic\"><heatstat>thermostatPower1Sense</heatstat>"
        "<tankstat>thermostatPower2Sense</tankstat><pumpout>card1Power1Demand</pumpout>"
        "<boilerout>card1Power2Demand</boilerout><period>50</period>"
        "<startupperiod>400</startupperiod><shutdownperiod>800</shutdownperiod></instrument>"
        "<instrument type=\"valve\"><heatstat>thermostatPower1Sense</heatstat>"
        "<tankstat>thermostatPower2Sense</tankstat><midoutcard>card2</midoutcard>"
        "<midoutchan>1</midoutchan><fulloutcard>card2</fulloutcard><fulloutchan>2</fulloutchan>"
        "<heattimer>heatTimerOn</heattimer><tanktimer>waterTimerOn</tanktimer>"
        "<period>50</period></instrument>"
        "</telemetrydevice>"));

    heatingSystem system(confDir);
    {
        eventLoop assembler(&system.store, &system.root, &system.window, &system.water, &system.heat);
        assembler.addInstrument(QDomElement(), &system.water);
        assembler.addInstrument(QDomElement(), &system.heat);
        QVERIFY(assembler.configureSystem(confDir + "config.xml"));
        QCOMPARE(assembler.instruments().size(), 4);
        QCOMPARE(assembler.instruments().at(2)->name, QStringLiteral("controllogic"));
        QCOMPARE(assembler.instruments().at(3)->name, QStringLiteral("valve"));
        assembler.start();

        QTRY_COMPARE_WITH_TIMEOUT(system.value("heatTimerOn"), QVariant(true), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(system.value("card1Power1Demand"), QVariant(false), 10000);
        QCOMPARE(system.value("card1Power2Demand"), QVariant(false));

        system.store.store(QStringLiteral("thermostatPower1Sense"), true);
        QTRY_COMPARE_WITH_TIMEOUT(system.value("card1Power1Demand"), QVariant(true), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(system.value("card1Power2Demand"), QVariant(true), 10000);
        // Heating alone leaves the valve at rest.
        QCOMPARE(system.value("card2Power1Demand"), QVariant(false));
        QCOMPARE(system.value("card2Power2Demand"), QVariant(false));

        // Hot water wanted too, once its timer is boosted: the valve goes mid way.
        system.store.store(QStringLiteral("thermostatPower2Sense"), true);
        QTest::qWait(200);
        QCOMPARE(system.value("card2Power1Demand"), QVariant(false));
        system.water.boost();
        QTRY_COMPARE_WITH_TIMEOUT(system.value("card2Power1Demand"), QVariant(true), 10000);
        QCOMPARE(system.value("card2Power2Demand"), QVariant(false));

        system.store.store(QStringLiteral("thermostatPower1Sense"), false);
        system.store.store(QStringLiteral("thermostatPower2Sense"), false);
        QTRY_COMPARE_WITH_TIMEOUT(system.value("card1Power2Demand"), QVariant(false), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(system.value("card1Power1Demand"), QVariant(false), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(system.value("card2Power1Demand"), QVariant(false), 10000);
        assembler.stopThreads();
    }
}

void tst_heatingAssembly::stopRequestKeepsCirculation_data()
{
    QTest::addColumn<int>("overrunMs");
    QTest::addColumn<bool>("secondRequest");
    QTest::newRow("one request: the overrun runs out") << 1500 << false;
    QTest::newRow("second request: pump off at once") << 3600000 << true;
}

// The stop request ends the boiler's run at once while the event loop goes on,
// and the program is let go only when the pump is off.
void tst_heatingAssembly::stopRequestKeepsCirculation()
{
    QFETCH(int, overrunMs);
    QFETCH(bool, secondRequest);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString confDir = dir.path() + QLatin1Char('/');
    QVERIFY(writeFile(confDir + "heatTimer.xml",
        "<heatingtimer><period><title>All day</title><daymask>127</daymask>"
        "<duration>1440</duration></period></heatingtimer>"));
    QVERIFY(writeFile(confDir + "config.xml",
        QStringLiteral("<telemetrydevice><instrument type=\"controllogic\"><heatstat>thermostatPower1Sense</heatstat>"
                       "<pumpout>card1Power1Demand</pumpout><boilerout>card1Power2Demand</boilerout>"
                       "<period>50</period><startupperiod>0</startupperiod>"
                       "<shutdownperiod>%1</shutdownperiod></instrument></telemetrydevice>")
            .arg(overrunMs)));

    heatingSystem system(confDir);
    eventLoop assembler(&system.store, &system.root, &system.window, &system.water, &system.heat);
    QSignalSpy ready(&assembler, &eventLoop::readyToStop);
    QVERIFY(ready.isValid());
    assembler.addInstrument(QDomElement(), &system.heat);
    QVERIFY(assembler.configureSystem(confDir + "config.xml"));
    assembler.start();

    system.store.store(QStringLiteral("thermostatPower1Sense"), true);
    QTRY_COMPARE_WITH_TIMEOUT(system.value("card1Power2Demand"), QVariant(true), 10000);

    assembler.requestStop();
    QTRY_COMPARE_WITH_TIMEOUT(system.value("card1Power2Demand"), QVariant(false), 10000);
    QCOMPARE(system.value("card1Power1Demand"), QVariant(true));
    QCOMPARE(ready.count(), 0);
    if (secondRequest)
        assembler.requestStop();
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(system.value("card1Power1Demand"), QVariant(false), 10000);
    QCOMPARE(system.value("card1Power2Demand"), QVariant(false));
    // A third request changes nothing.
    assembler.requestStop();
    QTest::qWait(100);
    QCOMPARE(ready.count(), 1);
    assembler.stopThreads();
}

// The logic waits a few cycles for the start report of the card that drives
// its boiler; a card that never reports (here it has no bus) leaves the boiler
// relay unknown, taken as found on: pump for the overrun, and an alarm. A card
// of another prefix does not hold the logic.
void tst_heatingAssembly::logicAwaitsItsCardsReport_data()
{
    QTest::addColumn<QString>("cardPrefix");
    QTest::addColumn<bool>("awaits");
    QTest::newRow("its boiler card") << "card1" << true;
    QTest::newRow("another card") << "card3" << false;
}

void tst_heatingAssembly::logicAwaitsItsCardsReport()
{
    QFETCH(QString, cardPrefix);
    QFETCH(bool, awaits);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString confDir = dir.path() + QLatin1Char('/');
    // The card has no bus here, so it never reports by itself.
    QVERIFY(writeFile(confDir + "config.xml",
        QStringLiteral("<telemetrydevice>"
                       "<instrument type=\"boilerswitchboard\"><dataprepend>%1</dataprepend></instrument>"
                       "<instrument type=\"controllogic\"><heatstat>thermostatPower1Sense</heatstat>"
                       "<pumpout>card1Power1Demand</pumpout><boilerout>card1Power2Demand</boilerout>"
                       "<period>50</period></instrument>"
                       "</telemetrydevice>")
            .arg(cardPrefix)));

    heatingSystem system(confDir);
    {
        eventLoop assembler(&system.store, &system.root, &system.window, &system.water, &system.heat);
        QVERIFY(assembler.configureSystem(confDir + "config.xml"));
        assembler.start();
        QTRY_VERIFY_WITH_TIMEOUT(system.value("card1Power1Demand").isValid(), 10000);
        QCOMPARE(system.value("card1Power1Demand"), QVariant(awaits));
        QCOMPARE(system.value("card1Power2Demand"), QVariant(false));
        QCOMPARE(system.value("alarmBoilerStartUnknown").toBool(), awaits);
        assembler.stopThreads();
    }
}

QTEST_MAIN(tst_heatingAssembly)
#include "tst_heatingAssembly.moc"
