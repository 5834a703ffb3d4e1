/*
 * Takes a configuration file through the assembler to a modelled card and back. Readings set on
 * the model travel over the bus socket into the datastore, while demands stored there travel the
 * other way to the model's relays. The model and the bus server are running before configureSystem
 * is called, and nothing polls until start(). A second test gives the assembler types it must not
 * recognise and expects success with empty lists.
 */
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "boilerSwitchBoard.h"
#include "boilerSwitchBoardPanel.h"
#include "bsbGuiCtrlChan.h"
#include "datastore.h"
#include "debugComponent.h"
#include "eventLoop.h"
#include "i2cBusServer.h"
#include "i2cBusThread.h"
#include "i2cInterface.h"
#include "mainWindow.h"
#include "timer.h"
#include "relayCardModel.h"

// The assembler builds the bus and the card from config.xml, runs the card on
// its own thread against the virtual bus, and the orderly stop switches the
// relays off.
class tst_cardAssembly : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void assembledCardPollsAndStops();
    void unknownTypesAreIgnored();

private:
    static bool writeConfig(const QString &path, const QString &body);
};

// Adds the root element, so a test passes just its interface and instrument elements. The file is
// closed when f goes out of scope, before the assembler opens it.
bool tst_cardAssembly::writeConfig(const QString &path, const QString &body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QStringLiteral("<telemetrydevice>%1</telemetrydevice>").arg(body).toUtf8());
    return true;
}

void tst_cardAssembly::assembledCardPollsAndStops()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The server works on this object through a pointer, so it is declared before the bus and
    // destroyed after it.
    relayCardModel card;
    i2cBusThread bus;
    const QString socket = dir.filePath(QStringLiteral("bus.sock"));
    QVERIFY(bus.start(socket));
    bus.server()->addDevice(relayCardModel::defaultAddress, &card);
    // 1.75 is 1 + 1/2 + 1/4, exact in a float, so it can be compared later as a double; 1.7 has no
    // exact float.
    card.setPressure(1, 1.75f);

    const QString config = dir.filePath(QStringLiteral("config.xml"));
    QVERIFY(writeConfig(config,
        QStringLiteral("<interface type=\"I2C\"><name>bus1</name><device>%1</device></interface>"
                       "<instrument type=\"BoilerSwitchBoard\"><name>Boiler card</name>"
                       "<dataprepend>card1</dataprepend><interface>bus1</interface>"
                       "<chan1default>1</chan1default><chan1name>Pump</chan1name><period>50</period></instrument>")
            .arg(socket)));

    datastore store;
    debugComponent root;
    root.configure(QStringLiteral("Heating Control System"), 0, -1);
    timer water(&store, QStringLiteral("waterTimer"), QString());
    timer heat(&store, QStringLiteral("heatTimer"), QString());
    mainWindow gui(&store, &water, &heat);
    eventLoop assembler(&store, &root, &gui, &water, &heat);
    QVERIFY(assembler.configureSystem(config));
    QCOMPARE(assembler.interfaces().size(), 1);
    QVERIFY(qobject_cast<i2cInterface *>(assembler.interfaces().at(0)));
    QCOMPARE(assembler.instruments().size(), 1);
    QVERIFY(qobject_cast<boilerSwitchBoard *>(assembler.instruments().at(0)));
    QCOMPARE(assembler.instruments().at(0)->name, QStringLiteral("Boiler card"));
    // The card gets its service panel from the assembler and names it from its own thread.
    auto *panel = qobject_cast<boilerSwitchBoardPanel *>(assembler.instruments().at(0)->control);
    QVERIFY(panel);
    QCOMPARE(panel->thread(), QThread::currentThread());
    // chan1name is already configured here, but the panel keeps its own title until the card's
    // thread runs.
    QCOMPARE(panel->channel(1)->title(), QStringLiteral("Channel1"));

    assembler.start();
    QTRY_COMPARE_WITH_TIMEOUT(panel->channel(1)->title(), QStringLiteral("Pump"), 15000);
    // The configuration has no chan2name, so this title stays.
    QCOMPARE(panel->channel(2)->title(), QStringLiteral("Channel2"));
    // The store key is the dataprepend text followed by the reading's name.
    QTRY_COMPARE_WITH_TIMEOUT(store.query(QStringLiteral("card1Pressure1")).toDouble(), 1.75, 15000);
    // No logic switches a boiler on this card: its relays stay as found, whatever its defaults.
    QVERIFY(!card.relay(1));
    store.store(QStringLiteral("card1Power1Demand"), false);
    store.store(QStringLiteral("card1Power2Demand"), true);
    // Relay 1 is already off, so it is relay 2 turning on that ends the wait.
    QTRY_VERIFY_WITH_TIMEOUT(!card.relay(1) && card.relay(2), 15000);

    assembler.stopThreads();
    // Checked without waiting: the relays must be off by the time stopThreads() returns. Relay 2
    // was on until then.
    QVERIFY(!card.relay(1));
    QVERIFY(!card.relay(2));
}

void tst_cardAssembly::unknownTypesAreIgnored()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("config.xml"));
    // Near misses: i2cx begins with a known type, boilerswitch is the beginning of one, and bus2
    // has no type. Matching by prefix would fail here.
    QVERIFY(writeConfig(config,
        QStringLiteral("<interface type=\"i2cx\"><name>bus1</name></interface>"
                       "<interface><name>bus2</name></interface>"
                       "<instrument type=\"boilerswitch\"><interface>bus1</interface></instrument>")));
    datastore store;
    debugComponent root;
    timer water(&store, QStringLiteral("waterTimer"), QString());
    timer heat(&store, QStringLiteral("heatTimer"), QString());
    mainWindow gui(&store, &water, &heat);
    eventLoop assembler(&store, &root, &gui, &water, &heat);
    QVERIFY(assembler.configureSystem(config));
    QVERIFY(assembler.interfaces().isEmpty());
    QVERIFY(assembler.instruments().isEmpty());
}

QTEST_MAIN(tst_cardAssembly)
#include "tst_cardAssembly.moc"
