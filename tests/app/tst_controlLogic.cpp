#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "captureDebugClient.h"
#include "controlLogic.h"
#include "datastore.h"
#include "debugComponent.h"
#include "timer.h"
#include "xmlElement.h"

namespace
{
// Qt's coarse timers may fire up to 5% early.
qint64 lowerBound(int intervalMs)
{
    return intervalMs * 94 / 100;
}

struct commands {
    bool boiler;
    bool pump;
};

QDateTime noon()
{
    return QDateTime(QDate(2026, 12, 14), QTime(12, 0));
}
} // namespace

// The logic runs on the test thread here and each cycle is called by hand, so
// every published pair can be checked; the stopwatches still run on real time.
class tst_controlLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void demand_data();
    void demand();
    void shortDemand();
    void demandReturnsDuringOverrun();
    void noStartupDelay_data();
    void noStartupDelay();
    void publishesEveryCycle();
    void unusablePeriod();

private:
    void build(const QString &keys);
    commands cycle();
    // Cycles until the boiler (or pump) command equals `value`; the elapsed time when it did, -1 if never.
    qint64 cycleUntil(bool commands::*which, bool value, const QElapsedTimer &since, int timeoutMs = 10000);

    std::unique_ptr<datastore> store;
    std::unique_ptr<timer> water;
    std::unique_ptr<timer> heat;
    std::unique_ptr<controlLogic> logic;
    std::unique_ptr<QSignalSpy> spy;
    captureDebugClient capture;
};

void tst_controlLogic::init()
{
    store = std::make_unique<datastore>();
    water = std::make_unique<timer>(nullptr, QStringLiteral("waterTimer"), QString(), nullptr, &noon);
    heat = std::make_unique<timer>(nullptr, QStringLiteral("heatTimer"), QString(), nullptr, &noon);
    capture.clear();
}

void tst_controlLogic::cleanup()
{
    spy.reset();
    logic.reset();
}

// Inputs are configured in lower case while the card writes camel case: the
// store finds them in any letter case. Outputs must keep the configured form.
void tst_controlLogic::build(const QString &keys)
{
    logic = std::make_unique<controlLogic>(store.get(), nullptr, water.get(), heat.get());
    logic->debug->registerWithClient(&capture);
    logic->configure(xmlElement(QStringLiteral("<instrument type=\"controllogic\">%1</instrument>").arg(keys)));
    connect(logic.get(), &instrument::resultAvailable, store.get(),
        qOverload<const QString &, const QVariant &>(&datastore::store));
    spy = std::make_unique<QSignalSpy>(logic.get(), &instrument::resultAvailable);
    logic->start();
}

commands tst_controlLogic::cycle()
{
    spy->clear();
    logic->takeSample();
    if (spy->size() != 2) {
        QTest::qFail("a cycle publishes exactly two commands", __FILE__, __LINE__);
        return { false, false };
    }
    const QList<QVariant> boiler = spy->at(0);
    const QList<QVariant> pump = spy->at(1);
    if (boiler.at(0).toString() != QLatin1String("card1Power2Demand")
        || pump.at(0).toString() != QLatin1String("card1Power1Demand") || boiler.at(1).type() != QVariant::Bool
        || pump.at(1).type() != QVariant::Bool)
        QTest::qFail("boiler then pump, as bools, under the configured keys", __FILE__, __LINE__);
    return { boiler.at(1).toBool(), pump.at(1).toBool() };
}

qint64 tst_controlLogic::cycleUntil(bool commands::*which, bool value, const QElapsedTimer &since, int timeoutMs)
{
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < timeoutMs) {
        if (cycle().*which == value)
            return since.elapsed();
        QTest::qWait(20);
    }
    return -1;
}

namespace
{
const char *standardKeys = "<heatstat>thermostatpower1sense</heatstat><tankstat>thermostatpower2sense</tankstat>"
                           "<pumpout>card1Power1Demand</pumpout><boilerout>card1Power2Demand</boilerout>"
                           "<period>1000000</period>";
}

void tst_controlLogic::demand_data()
{
    QTest::addColumn<bool>("configured");
    QTest::addColumn<bool>("heatStat");
    QTest::addColumn<bool>("tankStat");
    QTest::addColumn<bool>("override");
    QTest::addColumn<bool>("heatTimerOn");
    QTest::addColumn<bool>("waterTimerOn");
    QTest::addColumn<bool>("demand");

    QTest::newRow("heating on schedule") << true << true << false << false << true << false << true;
    QTest::newRow("heating stat, schedule off") << true << true << false << false << false << true << false;
    QTest::newRow("override, heating schedule on") << true << false << false << true << true << false << true;
    QTest::newRow("override does not bypass schedule") << true << false << false << true << false << true << false;
    QTest::newRow("tank on schedule") << true << false << true << false << false << true << true;
    QTest::newRow("tank stat, schedule off") << true << false << true << false << true << false << false;
    QTest::newRow("nothing") << true << false << false << false << true << true << false;
    QTest::newRow("stats not configured") << false << true << true << false << true << true << false;
}

void tst_controlLogic::demand()
{
    QFETCH(bool, configured);
    QFETCH(bool, heatStat);
    QFETCH(bool, tankStat);
    QFETCH(bool, override);
    QFETCH(bool, heatTimerOn);
    QFETCH(bool, waterTimerOn);
    QFETCH(bool, demand);

    build(QLatin1String(configured ? standardKeys : "")
        + QStringLiteral("<pumpout>card1Power1Demand</pumpout><boilerout>card1Power2Demand</boilerout>"
                         "<period>1000000</period><startupperiod>300</startupperiod>"
                         "<shutdownperiod>300</shutdownperiod>"));
    store->store(QStringLiteral("thermostatPower1Sense"), heatStat);
    store->store(QStringLiteral("thermostatPower2Sense"), tankStat);
    store->store(QStringLiteral("heatStatOverride"), override);
    if (heatTimerOn)
        heat->boost();
    if (waterTimerOn)
        water->boost();

    QElapsedTimer since;
    since.start();
    const commands first = cycle();
    QCOMPARE(first.pump, demand);
    QCOMPARE(first.boiler, false);
    if (demand) {
        const qint64 boilerOn = cycleUntil(&commands::boiler, true, since);
        QVERIFY(boilerOn >= lowerBound(300));
        QVERIFY(cycle().pump);
    } else {
        QTest::qWait(400);
        const commands later = cycle();
        QVERIFY(!later.boiler && !later.pump);
    }
}

void tst_controlLogic::shortDemand()
{
    build(QLatin1String(standardKeys)
        + QStringLiteral("<startupperiod>1500</startupperiod><shutdownperiod>2000</shutdownperiod>"));
    heat->boost();
    store->store(QStringLiteral("thermostatPower1Sense"), true);
    const commands first = cycle();
    QVERIFY(first.pump && !first.boiler);
    QTest::qWait(100);
    QVERIFY(!cycle().boiler);

    store->store(QStringLiteral("thermostatPower1Sense"), false);
    QElapsedTimer since;
    since.start();
    const commands ended = cycle();
    QVERIFY(ended.pump && !ended.boiler);
    bool boilerEver = false;
    qint64 pumpOff = -1;
    while (since.elapsed() < 15000) {
        const commands c = cycle();
        boilerEver = boilerEver || c.boiler;
        if (!c.pump) {
            pumpOff = since.elapsed();
            break;
        }
        QTest::qWait(20);
    }
    QVERIFY(!boilerEver);
    QVERIFY2(pumpOff >= lowerBound(2000), qPrintable(QString::number(pumpOff)));
}

void tst_controlLogic::demandReturnsDuringOverrun()
{
    build(QLatin1String(standardKeys)
        + QStringLiteral("<startupperiod>500</startupperiod><shutdownperiod>5000</shutdownperiod>"));
    water->boost();
    store->store(QStringLiteral("thermostatPower2Sense"), true);
    QElapsedTimer since;
    since.start();
    QVERIFY(cycleUntil(&commands::boiler, true, since) >= lowerBound(500));

    store->store(QStringLiteral("thermostatPower2Sense"), false);
    const commands ended = cycle();
    QVERIFY(ended.pump && !ended.boiler);
    QTest::qWait(200);
    QVERIFY(cycle().pump);

    store->store(QStringLiteral("thermostatPower2Sense"), true);
    since.restart();
    const commands back = cycle();
    QVERIFY(back.pump && !back.boiler);
    // The boiler waits a full start-up delay again; the pump never stops.
    qint64 boilerOn = -1;
    while (since.elapsed() < 10000) {
        const commands c = cycle();
        QVERIFY(c.pump);
        if (c.boiler) {
            boilerOn = since.elapsed();
            break;
        }
        QTest::qWait(20);
    }
    QVERIFY2(boilerOn >= lowerBound(500), qPrintable(QString::number(boilerOn)));
}

void tst_controlLogic::noStartupDelay_data()
{
    QTest::addColumn<QString>("startup");
    QTest::newRow("0") << "0";
    QTest::newRow("text") << "soon";
    QTest::newRow("negative") << "-5";
}

void tst_controlLogic::noStartupDelay()
{
    QFETCH(QString, startup);
    build(QLatin1String(standardKeys) + QStringLiteral("<startupperiod>%1</startupperiod>").arg(startup)
        + QStringLiteral("<shutdownperiod>0</shutdownperiod>"));
    heat->boost();
    store->store(QStringLiteral("thermostatPower1Sense"), true);
    const commands on = cycle();
    QVERIFY(on.boiler && on.pump);
    store->store(QStringLiteral("thermostatPower1Sense"), false);
    const commands off = cycle();
    QVERIFY(!off.boiler && !off.pump);
}

void tst_controlLogic::publishesEveryCycle()
{
    build(QStringLiteral("<period>50</period>"));
    QTRY_VERIFY_WITH_TIMEOUT(spy->size() >= 6, 10000);
    for (int i = 0; i + 1 < spy->size(); i += 2) {
        QCOMPARE(spy->at(i).at(0).toString(), QStringLiteral("NoBoiler"));
        QCOMPARE(spy->at(i + 1).at(0).toString(), QStringLiteral("NoPump"));
        QCOMPARE(spy->at(i).at(1), QVariant(false));
        QCOMPARE(spy->at(i + 1).at(1), QVariant(false));
    }
}

void tst_controlLogic::unusablePeriod()
{
    build(QStringLiteral("<period>fast</period>"));
    QVERIFY(capture.contains(QStringLiteral("Cycle period 0 ms is not usable; using 1000 ms.")));
    QTRY_VERIFY_WITH_TIMEOUT(spy->size() >= 2, 10000);
}

// No widgets are involved, so a core application without a display is enough.
QTEST_GUILESS_MAIN(tst_controlLogic)
#include "tst_controlLogic.moc"
