#include <QDir>
#include <QDomElement>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "datastore.h"
#include "datastoreElementType.h"
#include "debugComponent.h"
#include "eventLoop.h"
#include "houseChecks.h"
#include "mainWindow.h"
#include "timer.h"
#include "virtualInstallation.h"

// The heating programme is off: a calling room thermostat runs nothing until
// the householder presses Boost on the control page. Boost is a touch-screen
// button, which nothing outside the controller's window can press, so this test
// assembles the controller in its own process exactly as the program's start-up
// does, and clicks the button; the house is the real hestavar-sim.
using namespace houseChecks;

class tst_houseBoost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nothingRunsOffScheduleUntilBoost();
};

void tst_houseBoost::nothingRunsOffScheduleUntilBoost()
{
    virtualInstallation house;
    const virtualInstallation::periods p;
    QVERIFY2(
        house.prepare(p, virtualInstallation::neverOn(), virtualInstallation::neverOn()), qPrintable(house.error()));
    QVERIFY2(house.startSimulator(
                 { QStringLiteral("--room"), QStringLiteral("18"), QStringLiteral("--tank"), QStringLiteral("60") }),
        qPrintable(house.error()));
    house.send(QStringLiteral("thermostat room closed"));
    house.send(QStringLiteral("thermostat tank open"));

    // The controller, as its start-up builds it, on the copied configuration.
    // The bus sockets in it are relative to the installation's folder, and the
    // bus opens them at every transaction, so that stays the working folder.
    qRegisterMetaType<datastoreElementType>("datastoreElementType");
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(house.directory()));
    qputenv("HESTAVAR_SYSROOT", (house.directory() + QStringLiteral("/sysroot")).toLocal8Bit());
    const QString conf = house.directory() + QLatin1Char('/');
    auto systemDebug = std::make_unique<debugComponent>();
    systemDebug->configure(QStringLiteral("Heating Control System"), 0, -1);
    const auto store = std::make_unique<datastore>();
    const auto waterTimer
        = std::make_unique<timer>(store.get(), QStringLiteral("waterTimer"), conf + QStringLiteral("waterTimer.xml"));
    const auto heatingTimer
        = std::make_unique<timer>(store.get(), QStringLiteral("heatTimer"), conf + QStringLiteral("heatTimer.xml"));
    mainWindow window(store.get(), waterTimer.get(), heatingTimer.get());
    eventLoop assembler(store.get(), systemDebug.get(), &window, waterTimer.get(), heatingTimer.get());
    assembler.addInstrument(QDomElement(), waterTimer.get());
    assembler.addInstrument(QDomElement(), heatingTimer.get());
    window.show();
    QVERIFY(assembler.configureSystem(conf + QStringLiteral("config.xml")));
    assembler.start();

    // The controller sees the demand, but with the programme off nothing runs.
    QTRY_VERIFY_WITH_TIMEOUT(store->query(QStringLiteral("thermostatPower1Sense")).toBool(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(store->queryElement(QStringLiteral("heatTimerOn")).value.isValid(), 20000);
    QVERIFY(!store->query(QStringLiteral("heatTimerOn")).toBool());
    const int quiet = house.waitFor(
        [](const QJsonObject &o) { return o.value(QStringLiteral("event")) == QStringLiteral("relay"); },
        10 * p.logic + 2000);
    QVERIFY2(quiet < 0, "something ran while the heating programme was off");

    auto *boost = window.findChild<QPushButton *>(QStringLiteral("heatBoostBtn"));
    QVERIFY(boost);
    int from = house.events().size();
    boost->click();
    QVERIFY(heatingTimer->operationText().startsWith(QStringLiteral("Boost until ")));
    const int pumpOn = house.waitForRelay(QStringLiteral("pump"), true, 20000, from);
    QVERIFY2(pumpOn >= 0, "Boost did not start the pump");
    const int boilerOn = house.waitForRelay(QStringLiteral("boiler"), true, 20000, pumpOn);
    QVERIFY2(boilerOn >= 0, "Boost did not start the boiler");
    QVERIFY(at(house.events(), boilerOn) - at(house.events(), pumpOn) >= p.startup - timingSlackMs);
    QMap<QString, bool> relays = house.relays();
    QCOMPARE(relays.value(QStringLiteral("valveMid")), false);
    QCOMPARE(relays.value(QStringLiteral("valveFull")), false);

    // Two more presses (120, 180 minutes), then Cancel: the heating stops again.
    from = house.events().size();
    boost->click();
    boost->click();
    QVERIFY(!boost->isEnabled());
    window.findChild<QPushButton *>(QStringLiteral("heatCancelBtn"))->click();
    QCOMPARE(heatingTimer->operationText(), QStringLiteral("Off"));
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 20000, from);
    QVERIFY2(boilerOff >= 0, "cancelling the boost did not stop the boiler");
    QVERIFY(house.waitForRelay(QStringLiteral("pump"), false, 20000, boilerOff) >= 0);
    QVERIFY(house.events(QStringLiteral("error")).isEmpty());

    QVERIFY(house.safetyFaults().isEmpty());
    assembler.stopThreads();
    QVERIFY(QDir::setCurrent(previous));
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

QTEST_MAIN(tst_houseBoost)
#include "tst_houseBoost.moc"
