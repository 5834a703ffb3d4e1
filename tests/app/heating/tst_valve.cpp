#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"
#include "valve.h"
#include "valvePanel.h"
#include "xmlElement.h"

namespace
{
const char *config = "<instrument type=\"valve\"><heatstat>roomStat</heatstat><tankstat>tankStat</tankstat>"
                     "<midoutcard>card2</midoutcard><midoutchan>1</midoutchan>"
                     "<fulloutcard>card2</fulloutcard><fulloutchan>2</fulloutchan>"
                     "<heattimer>heatTimerOn</heattimer><tanktimer>waterTimerOn</tanktimer>"
                     "<period>1000000</period></instrument>";
}

class tst_valve : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<datastoreElementType>("datastoreElementType"); }
    void init();
    void cleanup();
    void truthTable_data();
    void truthTable();
    void noticeDecidesAsTheCycle_data() { truthTable_data(); }
    void noticeDecidesAsTheCycle();
    void defaultOutputs();
    void missingThermostatKeepsState();
    void manualMode();
    void visibilityFollowsContainers();
    void manualTimeout_data();
    void manualTimeout();
    void exercise();
    void workerThread();

private:
    void build(const char *xml = config);
    bool output(const char *key) const { return store->query(QLatin1String(key)).toBool(); }
    valvePanel *panel() const { return static_cast<valvePanel *>(v->control); }

    std::atomic<qint64> now { 0 };
    // Outlives every valve: cleanup deletes the valve first.
    captureDebugClient log;
    std::unique_ptr<datastore> store;
    valve *v = nullptr;
    std::unique_ptr<QWidget> panelOwner;
    QThread *thread = nullptr;
};

void tst_valve::init()
{
    now = 0;
    log.clear();
    store = std::make_unique<datastore>();
}

void tst_valve::cleanup()
{
    if (thread) {
        // The valve lives on the worker thread: it is deleted there as the thread ends.
        thread->quit();
        QVERIFY(thread->wait(10000));
        delete thread;
        thread = nullptr;
    } else {
        delete v;
    }
    v = nullptr;
    panelOwner.reset();
}

void tst_valve::build(const char *xml)
{
    v = new valve(store.get(), nullptr, nullptr, [this]() { return now.load(); });
    panelOwner.reset(valvePanel::attach(v));
    v->configure(xmlElement(QLatin1String(xml)));
    connect(
        v, &instrument::resultAvailable, store.get(), qOverload<const QString &, const QVariant &>(&datastore::store));
}

void tst_valve::truthTable_data()
{
    QTest::addColumn<QVariant>("heat"); // an invalid variant: the key has no value
    QTest::addColumn<QVariant>("tank");
    QTest::addColumn<bool>("override");
    QTest::addColumn<QVariant>("heatTimerOn");
    QTest::addColumn<QVariant>("waterTimerOn");
    QTest::addColumn<bool>("mid");
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("frost");

    const QVariant on(true);
    const QVariant off(false);
    const QVariant none;
    QTest::newRow("heating only") << on << off << false << on << on << false << false << false;
    QTest::newRow("both") << on << on << false << on << on << true << false << false;
    QTest::newRow("hot water only") << off << on << false << on << on << true << true << false;
    QTest::newRow("both, hot-water schedule off") << on << on << false << on << off << false << false << false;
    QTest::newRow("both, heating schedule off") << on << on << false << off << on << true << true << false;
    QTest::newRow("override with hot water") << off << on << true << on << on << true << false << false;
    QTest::newRow("override, heating schedule off") << off << on << true << off << on << true << true << false;
    QTest::newRow("nothing") << off << off << false << on << on << false << false << false;
    QTest::newRow("stat keys never written") << none << none << false << on << on << false << false << false;
    QTest::newRow("schedule keys never written") << on << on << false << none << none << false << false << false;
    QTest::newRow("numbers read as bools")
        << QVariant(0) << QVariant(1) << false << QVariant(1) << QVariant(1) << true << true << false;
    QTest::newRow("frost counts as heating, schedule off") << off << on << false << off << on << true << false << true;
    QTest::newRow("frost alone: rest position") << none << none << false << none << none << false << false << true;
}

void tst_valve::truthTable()
{
    QFETCH(QVariant, heat);
    QFETCH(QVariant, tank);
    QFETCH(bool, override);
    QFETCH(QVariant, heatTimerOn);
    QFETCH(QVariant, waterTimerOn);
    QFETCH(bool, mid);
    QFETCH(bool, full);
    QFETCH(bool, frost);

    build();
    v->start();
    store->store(QStringLiteral("frostActive"), frost);
    // Written in another letter case than configured: found all the same.
    if (heat.isValid())
        store->store(QStringLiteral("ROOMSTAT"), heat);
    if (tank.isValid())
        store->store(QStringLiteral("TankStat"), tank);
    store->store(QStringLiteral("heatStatOverride"), override);
    if (heatTimerOn.isValid())
        store->store(QStringLiteral("heatTimerOn"), heatTimerOn);
    if (waterTimerOn.isValid())
        store->store(QStringLiteral("waterTimerOn"), waterTimerOn);

    QSignalSpy spy(v, &instrument::resultAvailable);
    QVERIFY(spy.isValid());
    v->takeSample();
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("card2Power1Demand"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("card2Power2Demand"));
    QCOMPARE(spy.at(0).at(1), QVariant(mid));
    QCOMPARE(spy.at(1).at(1), QVariant(full));
}

// A thermostat change is acted on at once, between cycles: the outputs it
// writes must be the ones the next cycle writes, whatever else is set.
void tst_valve::noticeDecidesAsTheCycle()
{
    QFETCH(QVariant, heat);
    QFETCH(QVariant, tank);
    QFETCH(bool, override);
    QFETCH(QVariant, heatTimerOn);
    QFETCH(QVariant, waterTimerOn);
    QFETCH(bool, mid);
    QFETCH(bool, full);
    QFETCH(bool, frost);

    build();
    v->start();
    store->store(QStringLiteral("frostActive"), frost);
    store->store(QStringLiteral("heatStatOverride"), override);
    if (heatTimerOn.isValid())
        store->store(QStringLiteral("heatTimerOn"), heatTimerOn);
    if (waterTimerOn.isValid())
        store->store(QStringLiteral("waterTimerOn"), waterTimerOn);
    if (tank.isValid())
        store->store(QStringLiteral("tankStat"), tank);

    QSignalSpy spy(v, &instrument::resultAvailable);
    QVERIFY(spy.isValid());
    const auto lastPair
        = [&spy]() { return QVariantList({ spy.at(spy.size() - 2).at(1), spy.at(spy.size() - 1).at(1) }); };
    // To the row's state (a notice only if that is a change), through the
    // other state and back.
    const QList<bool> states = { heat.toBool(), !heat.toBool(), heat.toBool() };
    for (int i = 0; i < states.size(); ++i) {
        spy.clear();
        store->store(QStringLiteral("roomStat"), states.at(i));
        if (i == 0 && spy.isEmpty())
            continue;
        QCOMPARE(spy.size(), 2);
        const QVariantList notice = lastPair();
        v->takeSample();
        QCOMPARE(spy.size(), 4);
        QCOMPARE(notice, lastPair());
    }
    QCOMPARE(lastPair(), QVariantList({ mid, full }));
}

void tst_valve::defaultOutputs()
{
    build("<instrument type=\"valve\"><period>1000000</period></instrument>");
    v->start();
    QSignalSpy spy(v, &instrument::resultAvailable);
    v->takeSample();
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("NoCardPower0Demand"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("NoCardPower0Demand"));
}

// A thermostat key without a value leaves the heating state as it was last set,
// here by the override; a value written later takes over.
void tst_valve::missingThermostatKeepsState()
{
    build();
    v->start();
    store->store(QStringLiteral("heatTimerOn"), true);
    store->store(QStringLiteral("waterTimerOn"), true);
    store->store(QStringLiteral("tankStat"), true);
    store->store(QStringLiteral("heatStatOverride"), true);
    v->takeSample();
    QVERIFY(output("card2Power1Demand"));
    QVERIFY(!output("card2Power2Demand"));

    store->store(QStringLiteral("heatStatOverride"), false);
    v->takeSample();
    QVERIFY(output("card2Power1Demand"));
    QVERIFY(!output("card2Power2Demand"));

    store->store(QStringLiteral("roomStat"), false);
    v->takeSample();
    QVERIFY(output("card2Power1Demand"));
    QVERIFY(output("card2Power2Demand"));
}

void tst_valve::manualMode()
{
    build();
    v->start();
    store->store(QStringLiteral("roomStat"), true);
    store->store(QStringLiteral("heatTimerOn"), true);
    store->store(QStringLiteral("card2Current1"), 0.12);
    store->store(QStringLiteral("card2Current2"), 0.30);

    panel()->show();
    QVERIFY(panel()->onScreen());
    panel()->outputSelect->setCurrentIndex(1); // "Hot Water", though no hot water is wanted
    v->takeSample();
    QVERIFY(output("card2Power1Demand"));
    QVERIFY(output("card2Power2Demand"));
    QTRY_COMPARE(panel()->status->text(), QStringLiteral("Current = 0.42 A"));

    panel()->outputSelect->setCurrentIndex(2); // "Both"
    v->takeSample();
    QVERIFY(output("card2Power1Demand"));
    QVERIFY(!output("card2Power2Demand"));

    // Thermostat changes are not applied while the panel is on screen.
    store->store(QStringLiteral("roomStat"), false);
    QVERIFY(!output("card2Power2Demand"));

    panel()->hide();
    QVERIFY(!panel()->onScreen());
    v->takeSample();
    QVERIFY(!output("card2Power1Demand"));
    QVERIFY(!output("card2Power2Demand"));
}

void tst_valve::visibilityFollowsContainers()
{
    build();
    QTabWidget tabs;
    tabs.addTab(v->control, QStringLiteral("valve"));
    panelOwner.release(); // the tab widget owns it now
    tabs.addTab(new QWidget(), QStringLiteral("other"));
    QVERIFY(!panel()->onScreen());
    tabs.show();
    QVERIFY(panel()->onScreen());
    tabs.setCurrentIndex(1);
    QVERIFY(!panel()->onScreen());
    tabs.setCurrentIndex(0);
    QVERIFY(panel()->onScreen());
    tabs.hide();
    QVERIFY(!panel()->onScreen());
    delete v;
    v = nullptr;
}

void tst_valve::manualTimeout_data()
{
    QTest::addColumn<QString>("timeout"); // the key's text; empty: not configured
    QTest::addColumn<int>("tapAt"); // a tap on the panel that changes nothing; -1 none
    QTest::addColumn<int>("endsAt");

    QTest::newRow("ends after the timeout from the last choice") << "5000" << -1 << 6000;
    QTest::newRow("a tap keeps it going") << "5000" << 4000 << 9000;
    QTest::newRow("default ten minutes") << "" << -1 << 601000;
    QTest::newRow("unusable timeout: the default") << "0" << -1 << 601000;
}

// The manual test hands the valve back by itself when nobody touches the panel,
// says so on the panel and in the log, and is an alarm while it lasts.
void tst_valve::manualTimeout()
{
    QFETCH(QString, timeout);
    QFETCH(int, tapAt);
    QFETCH(int, endsAt);

    const QString keys
        = timeout.isEmpty() ? QString() : QStringLiteral("<manualtimeout>%1</manualtimeout>").arg(timeout);
    const QByteArray xml
        = QString::fromLatin1(config).replace(QLatin1String("</instrument>"), keys + "</instrument>").toLatin1();
    build(xml.constData());
    v->debug->registerWithClient(&log);
    v->start();
    store->store(QStringLiteral("roomStat"), true);
    store->store(QStringLiteral("heatTimerOn"), true);

    panel()->show();
    now = 1000;
    panel()->outputSelect->setCurrentIndex(1); // "Hot Water": mid and full on
    QVERIFY(output("card2Power2Demand"));
    QVERIFY(store->query(QStringLiteral("alarmValveManual")).toBool());
    if (tapAt >= 0) {
        now = tapAt;
        QTest::mouseClick(panel(), Qt::LeftButton);
    }
    now = endsAt - 1;
    v->takeSample();
    QVERIFY(output("card2Power2Demand"));
    now = endsAt;
    v->takeSample();
    // Heating alone, as the thermostat and the programme want it.
    QVERIFY(!output("card2Power1Demand"));
    QVERIFY(!output("card2Power2Demand"));
    QVERIFY(!store->query(QStringLiteral("alarmValveManual")).toBool());
    QTRY_COMPARE(panel()->status->text(), QStringLiteral("Back to automatic"));
    const int quietMs = endsAt - (tapAt >= 0 ? tapAt : 1000);
    QVERIFY(log.contains(QStringLiteral("Manual test ended after %1 ms without a touch").arg(quietMs)));

    // A new choice starts another manual test.
    panel()->outputSelect->setCurrentIndex(0);
    panel()->outputSelect->setCurrentIndex(1);
    QVERIFY(output("card2Power2Demand"));
}

// The exercise drives the valve to the hot-water end, then back to rest.
void tst_valve::exercise()
{
    build();
    v->start();
    store->store(QStringLiteral("exerciseActive"), true);
    for (const int t : { 0, 29999 }) {
        now = t;
        v->takeSample();
        QVERIFY(output("card2Power1Demand") && output("card2Power2Demand"));
    }
    now = 30000;
    v->takeSample();
    QVERIFY(!output("card2Power1Demand") && !output("card2Power2Demand"));
    store->store(QStringLiteral("exerciseActive"), false);
    store->store(QStringLiteral("tankStat"), true);
    store->store(QStringLiteral("waterTimerOn"), true);
    v->takeSample();
    QVERIFY(output("card2Power1Demand") && output("card2Power2Demand"));
}

// As assembled: the valve on a worker thread, the panel on this one.
void tst_valve::workerThread()
{
    build();
    thread = new QThread();
    v->moveToThread(thread);
    connect(thread, &QThread::started, v, &valve::start);
    connect(thread, &QThread::finished, v, &QObject::deleteLater);
    thread->start();

    store->store(QStringLiteral("heatTimerOn"), true);
    store->store(QStringLiteral("waterTimerOn"), true);
    store->store(QStringLiteral("card2Current1"), 0.5);
    // A thermostat change is applied as the store announces it, not at the
    // next cycle (which is 1000 s away).
    store->store(QStringLiteral("tankStat"), true);
    QTRY_VERIFY_WITH_TIMEOUT(output("card2Power2Demand"), 10000);
    QVERIFY(output("card2Power1Demand"));
    store->store(QStringLiteral("roomStat"), true);
    QTRY_VERIFY_WITH_TIMEOUT(!output("card2Power2Demand"), 10000);

    // A new manual choice is applied at once, and the label is set on this thread.
    panel()->show();
    panel()->outputSelect->setCurrentIndex(0); // already "Heating": no change signal
    panel()->outputSelect->setCurrentIndex(1);
    QTRY_VERIFY_WITH_TIMEOUT(output("card2Power2Demand"), 10000);
    panel()->outputSelect->setCurrentIndex(0);
    // The worker writes the two demands one after the other: wait for both.
    QTRY_VERIFY_WITH_TIMEOUT(!output("card2Power1Demand") && !output("card2Power2Demand"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(panel()->status->text(), QStringLiteral("Current = 0.50 A"), 10000);
}

QTEST_MAIN(tst_valve)
#include "tst_valve.moc"
