#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "alarmRegistry.h"
#include "captureDebugClient.h"
#include "controlLogic.h"
#include "datastore.h"
#include "debugComponent.h"
#include "plantRecord.h"
#include "timer.h"
#include "xmlElement.h"

namespace
{

QDateTime noon()
{
    return QDateTime(QDate(2026, 12, 14), QTime(12, 0));
}

const int cycleMs = 1000;

// A cycle's commands as one letter: B boiler and pump, P pump only, - neither,
// b the boiler without the pump (never allowed).
QChar letter(bool boiler, bool pump)
{
    if (boiler)
        return pump ? QLatin1Char('B') : QLatin1Char('b');
    return pump ? QLatin1Char('P') : QLatin1Char('-');
}

// "BBBPP-" as "B3 P2 -1": long runs stay readable in the tables.
QString runs(const QString &trace)
{
    QStringList out;
    for (int i = 0; i < trace.size();) {
        int j = i;
        while (j < trace.size() && trace.at(j) == trace.at(i))
            ++j;
        out.append(trace.at(i) + QString::number(j - i));
        i = j;
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

// The logic runs on the test thread with a fake clock: each cycle advances the
// clock by one period and is called by hand, so the tables name the exact
// cycle at which the boiler starts and the pump stops.
class tst_controlLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void demand_data();
    void demand();
    void sequences_data();
    void sequences();
    void protectionLogs();
    void stateKeysCarryNoPrefix();
    void orderlyStop_data();
    void orderlyStop();
    void restartAfterAnUnconfirmedStop_data();
    void restartAfterAnUnconfirmedStop();
    void publishesEveryCycle();
    void unusablePeriod();

private:
    // `record`: where the logic keeps its plant record; none when empty.
    void build(const QString &keys, const QString &record = QString());
    // Runs cycles 1..`cycles`. `script` holds "cycle:key=value" words: from that
    // cycle on the key is written before every cycle, as a polling card would;
    // "=stop" ends the writes. Returns one letter per cycle.
    QString run(int cycles, const QString &script, int from = 1);

    qint64 now = 0;
    QDateTime wallStart;
    std::unique_ptr<datastore> store;
    std::unique_ptr<timer> water;
    std::unique_ptr<timer> heat;
    std::unique_ptr<controlLogic> logic;
    std::unique_ptr<QSignalSpy> spy;
    QMap<QString, QVariant> sensors;
    captureDebugClient capture;
};

void tst_controlLogic::init()
{
    now = 0;
    wallStart = noon();
    sensors.clear();
    store = std::make_unique<datastore>();
    store->setClock([this]() { return now; });
    water = std::make_unique<timer>(nullptr, QStringLiteral("waterTimer"), QString(), nullptr, &noon);
    heat = std::make_unique<timer>(nullptr, QStringLiteral("heatTimer"), QString(), nullptr, &noon);
    capture.clear();
}

void tst_controlLogic::cleanup()
{
    spy.reset();
    logic.reset();
    store.reset();
}

// Inputs are configured in lower case while the card writes camel case: the
// store finds them in any letter case. Outputs must keep the configured form.
void tst_controlLogic::build(const QString &keys, const QString &record)
{
    plantClock clock;
    clock.monotonicMs = [this]() { return now; };
    clock.now = [this]() { return wallStart.addMSecs(now); };
    logic = std::make_unique<controlLogic>(store.get(), nullptr, water.get(), heat.get(), nullptr, clock);
    logic->debug->registerWithClient(&capture);
    store->alarms().debug()->registerWithClient(&capture);
    logic->configure(xmlElement(QStringLiteral("<instrument type=\"controllogic\">"
                                               "<heatstat>thermostatpower1sense</heatstat>"
                                               "<tankstat>thermostatpower2sense</tankstat>"
                                               "<pumpout>card1Power1Demand</pumpout>"
                                               "<boilerout>card1Power2Demand</boilerout>"
                                               "<period>1000000</period>%1</instrument>")
            .arg(keys)));
    connect(logic.get(), &instrument::resultAvailable, store.get(),
        qOverload<const QString &, const QVariant &>(&datastore::store));
    spy = std::make_unique<QSignalSpy>(logic.get(), &instrument::resultAvailable);
    // As assembled with the boiler card.
    logic->awaitCardReport();
    if (!record.isEmpty())
        logic->keepPlantRecord(record);
    logic->start();
}

QString tst_controlLogic::run(int cycles, const QString &script, int from)
{
    // The boiler card reports the relays it found at start before anything is
    // decided; rows about that report give their own.
    if (!store->query(QStringLiteral("card1Power2ControlAtStart")).isValid()
        && !script.contains(QLatin1String("ControlAtStart")))
        store->store(QStringLiteral("card1Power2ControlAtStart"), QVariant(false));
    QMultiMap<int, QPair<QString, QString>> changes;
    for (const QString &word : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d+):(\\w+)=(.+)$")).match(word);
        if (!m.hasMatch())
            qFatal("bad script word %s", qPrintable(word));
        changes.insert(m.captured(1).toInt(), qMakePair(m.captured(2), m.captured(3)));
    }
    QString trace;
    for (int c = from; c < from + cycles; ++c) {
        now = qint64(c) * cycleMs;
        for (const auto &change : changes.values(c)) {
            if (change.second == QLatin1String("stop"))
                sensors.remove(change.first);
            else if (change.second == QLatin1String("true") || change.second == QLatin1String("false"))
                sensors.insert(change.first, change.second == QLatin1String("true"));
            else
                sensors.insert(change.first, change.second.toDouble());
        }
        for (auto it = sensors.constBegin(); it != sensors.constEnd(); ++it)
            store->store(it.key(), it.value());
        logic->takeSample();
        trace += letter(store->query(QStringLiteral("card1Power2Demand")).toBool(),
            store->query(QStringLiteral("card1Power1Demand")).toBool());
    }
    return trace;
}

void tst_controlLogic::demand_data()
{
    QTest::addColumn<bool>("heatStat");
    QTest::addColumn<bool>("tankStat");
    QTest::addColumn<bool>("override");
    QTest::addColumn<bool>("heatTimerOn");
    QTest::addColumn<bool>("waterTimerOn");
    QTest::addColumn<bool>("demand");

    QTest::newRow("heating on schedule") << true << false << false << true << false << true;
    QTest::newRow("heating stat, schedule off") << true << false << false << false << true << false;
    QTest::newRow("override, heating schedule on") << false << false << true << true << false << true;
    QTest::newRow("override does not bypass schedule") << false << false << true << false << true << false;
    QTest::newRow("tank on schedule") << false << true << false << false << true << true;
    QTest::newRow("tank stat, schedule off") << false << true << false << true << false << false;
    QTest::newRow("nothing") << false << false << false << true << true << false;
}

// With the default 10 s start-up delay the boiler follows the pump at the
// tenth cycle after demand arose.
void tst_controlLogic::demand()
{
    QFETCH(bool, heatStat);
    QFETCH(bool, tankStat);
    QFETCH(bool, override);
    QFETCH(bool, heatTimerOn);
    QFETCH(bool, waterTimerOn);
    QFETCH(bool, demand);

    build(QString());
    if (heatTimerOn)
        heat->boost();
    if (waterTimerOn)
        water->boost();
    const QString script
        = QStringLiteral("1:thermostatPower1Sense=%1 1:thermostatPower2Sense=%2 1:heatStatOverride=%3")
              .arg(QLatin1String(heatStat ? "true" : "false"), QLatin1String(tankStat ? "true" : "false"),
                  QLatin1String(override ? "true" : "false"));
    QCOMPARE(runs(run(12, script)), QLatin1String(demand ? "P10 B2" : "-12"));
}

void tst_controlLogic::sequences_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("alarms");

    const QString delays = QStringLiteral("<startupperiod>3000</startupperiod><shutdownperiod>5000</shutdownperiod>");
    const QString none = QStringLiteral("<startupperiod>0</startupperiod><shutdownperiod>0</shutdownperiod>");
    const QString heatOn = QStringLiteral("1:thermostatPower1Sense=true");

    QTest::newRow("demand, then overrun")
        << delays << 14 << "1:thermostatPower1Sense=true 7:thermostatPower1Sense=false"
        << "P3 B3 P5 -3"
        << "";
    QTest::newRow("overrun counts from the relay's readback, not the command")
        << delays << 14
        << "1:thermostatPower1Sense=true 7:thermostatPower1Sense=false 5:card1Power2Control=true "
           "9:card1Power2Control=false"
        << "P3 B3 P6 -2"
        << "";
    QTest::newRow("demand ends in start-up: boiler never on")
        << delays << 10 << "1:thermostatPower1Sense=true 3:thermostatPower1Sense=false"
        << "P7 -3"
        << "";
    QTest::newRow("demand returns in overrun: pump throughout, full start-up again")
        << QStringLiteral("<startupperiod>2000</startupperiod><shutdownperiod>5000</shutdownperiod>") << 12
        << "1:thermostatPower1Sense=true 6:thermostatPower1Sense=false 8:thermostatPower1Sense=true"
        << "P2 B3 P4 B3"
        << "";
    QTest::newRow("no delays: boiler and pump together")
        << none << 3 << "1:thermostatPower1Sense=true 3:thermostatPower1Sense=false"
        << "B2 -1"
        << "";
    QTest::newRow("negative and text delays mean none")
        << QStringLiteral("<startupperiod>-5</startupperiod><shutdownperiod>soon</shutdownperiod>") << 3
        << "1:thermostatPower1Sense=true 3:thermostatPower1Sense=false"
        << "B2 -1"
        << "";

    const QString cycling = QStringLiteral("<startupperiod>0</startupperiod><shutdownperiod>2000</shutdownperiod>");
    QTest::newRow("min off time holds a restart")
        << cycling + "<minofftime>5000</minofftime>" << 9
        << "1:thermostatPower1Sense=true 4:thermostatPower1Sense=false 6:thermostatPower1Sense=true"
        << "B3 P5 B1"
        << "";
    QTest::newRow("min off time does not hold the first start")
        << cycling + "<minofftime>5000</minofftime>" << 2 << heatOn << "B2"
        << "";
    QTest::newRow("min on time: overrun from the actual stop")
        << cycling + "<minontime>4000</minontime>" << 7 << "1:thermostatPower1Sense=true 2:thermostatPower1Sense=false"
        << "B4 P2 -1"
        << "";

    // A thermostat nobody can read asks for nothing, and nothing holds the boiler for it.
    QTest::newRow("thermostat card offline: not held by min on time")
        << cycling + "<minontime>100000</minontime>" << 8
        << "1:thermostatPower1Sense=true 1:thermostatOnline=true 4:thermostatOnline=false "
           "4:thermostatPower1Sense=false"
        << "B3 P2 -3"
        << "";
    QTest::newRow("thermostat unreadable: not held by min on time")
        << cycling + "<minontime>100000</minontime>" << 8
        << "1:thermostatPower1Sense=true 4:thermostatPower1SenseStale=true 4:thermostatPower1Sense=false"
        << "B3 P2 -3"
        << "";
    QTest::newRow("thermostat stale: its demand ends")
        << none + "<staleafter>3000</staleafter>" << 8 << "1:thermostatPower1Sense=true 3:thermostatPower1Sense=stop"
        << "B4 -4"
        << "alarmInputStale";

    const QString frost = QStringLiteral("<frostkey>pipeTemperature</frostkey><staleafter>3000</staleafter>") + none;
    QTest::newRow("frost: below 5 C runs, until 7 C")
        << frost << 5 << "1:pipeTemperature=6.0 2:pipeTemperature=4.9 3:pipeTemperature=6.9 4:pipeTemperature=7.0"
        << "-1 B2 -2"
        << "";
    QTest::newRow("frost: configured threshold")
        << frost + "<frosttemp>-1.5</frosttemp>" << 3 << "1:pipeTemperature=-1.0 2:pipeTemperature=-1.6"
        << "-1 B2"
        << "alarmFrostProtection";
    QTest::newRow("frost outranks min off time")
        << frost + "<minofftime>100000</minofftime>" << 3
        << "1:thermostatPower1Sense=true 1:pipeTemperature=10.0 2:thermostatPower1Sense=false 3:pipeTemperature=4.0"
        << "B1 -1 B1"
        << "alarmFrostProtection";
    QTest::newRow("frost: a stale sensor protects nothing")
        << frost << 5 << "1:pipeTemperature=3.0 2:pipeTemperature=stop"
        << "B3 -2"
        << "alarmInputStale";
    QTest::newRow("frost: a sensor that never answers") << frost << 4 << ""
                                                        << "-4"
                                                        << "alarmInputStale";

    const QString pressure = QStringLiteral("<pressureok>card1Prs1OK</pressureok>") + none;
    QTest::newRow("low pressure locks out after 10 s, releases after 10 s")
        << pressure << 23 << "1:thermostatPower1Sense=true 1:card1Prs1OK=true 2:card1Prs1OK=false 13:card1Prs1OK=true"
        << "B11 P11 B1"
        << "";
    QTest::newRow("low pressure shorter than 10 s: no lockout")
        << pressure << 12 << "1:thermostatPower1Sense=true 1:card1Prs1OK=true 2:card1Prs1OK=false 11:card1Prs1OK=true"
        << "B12"
        << "";
    QTest::newRow("low pressure outranks min on time")
        << pressure + "<minontime>100000</minontime>" << 12 << "1:thermostatPower1Sense=true 1:card1Prs1OK=false"
        << "B10 P2"
        << "alarmLowPressure";
    QTest::newRow("card offline counts as low pressure")
        << pressure << 12 << "1:thermostatPower1Sense=true 1:card1Online=false"
        << "B10 P2"
        << "alarmLowPressure";
    QTest::newRow("missing flag on a card online is no lockout")
        << pressure << 12 << "1:thermostatPower1Sense=true 1:card1Online=true"
        << "B12"
        << "";

    const QString sense
        = QStringLiteral("<boilersense>card1Power2Sense</boilersense><firetimeout>3000</firetimeout>") + none;
    QTest::newRow("boiler not firing: alarm only")
        << sense << 4 << "1:thermostatPower1Sense=true 1:card1Power2Sense=false"
        << "B4"
        << "alarmBoilerNotFiring";
    QTest::newRow("boiler firing in time: no alarm")
        << sense << 4 << "1:thermostatPower1Sense=true 1:card1Power2Sense=false 3:card1Power2Sense=true"
        << "B4"
        << "";

    const QString flow = QStringLiteral("<flowkeys>card1Flowrate1, card1Flowrate2</flowkeys>") + none;
    const QString noFlow = QStringLiteral("1:thermostatPower1Sense=true 1:card1Flowrate1=0.2 1:card1Flowrate2=0.2");
    QTest::newRow("no circulation: alarm after the pump ran 30 s") << flow << 40 << noFlow << "B40"
                                                                   << "alarmNoCirculation";
    QTest::newRow("flows are summed") << flow << 40
                                      << "1:thermostatPower1Sense=true 1:card1Flowrate1=0.2 1:card1Flowrate2=0.3"
                                      << "B40"
                                      << "";
    QTest::newRow("no circulation stop, retried every 5 minutes")
        << flow + "<noflowstop>true</noflowstop>" << 400 << noFlow << "B30 P300 B30 P40"
        << "alarmNoCirculation";
    QTest::newRow("no circulation stop ends when the flow returns")
        << flow + "<noflowstop>true</noflowstop>" << 40 << noFlow + " 35:card1Flowrate1=1.0" << "B30 P4 B6"
        << "";
    QTest::newRow("stale flow meter: not judged") << flow + "<noflowstop>true</noflowstop><staleafter>5000</staleafter>"
                                                  << 40 << noFlow + " 3:card1Flowrate2=stop" << "B40"
                                                  << "alarmInputStale";

    QTest::newRow("pump exercise once a week when idle")
        << QStringLiteral("<exerciseday>1</exerciseday><exercisetime>12:00</exercisetime>") << 70 << ""
        << "P60 -10"
        << "";
    QTest::newRow("no exercise on another day")
        << QStringLiteral("<exerciseday>2</exerciseday><exercisetime>12:00</exercisetime>") << 5 << ""
        << "-5"
        << "";
    QTest::newRow("demand ends the exercise")
        << QStringLiteral("<exerciseday>1</exerciseday><exercisetime>12:00</exercisetime>") + none << 5
        << "3:thermostatPower1Sense=true"
        << "P2 B3"
        << "";

    QTest::newRow("boiler relay on at start: overrun first")
        << QStringLiteral("<startupperiod>0</startupperiod><shutdownperiod>3000</shutdownperiod>") << 5
        << "1:card1Power2ControlAtStart=true 1:thermostatPower1Sense=true"
        << "P3 B2"
        << "";
    QTest::newRow("boiler relay reads on after the stop: overrun from its actual stop")
        << QStringLiteral("<startupperiod>0</startupperiod><shutdownperiod>3000</shutdownperiod>") << 14
        << "1:thermostatPower1Sense=true 1:card1Power2Control=false 2:card1Power2Control=true "
           "4:thermostatPower1Sense=false 8:card1Power2Control=false"
        << "B3 P6 -5"
        << "";
    QTest::newRow("boiler relay reads on after the stop: off time from its actual stop")
        << cycling + "<minofftime>5000</minofftime>" << 14
        << "1:thermostatPower1Sense=true 1:card1Power2Control=false 2:card1Power2Control=true "
           "4:thermostatPower1Sense=false 7:card1Power2Control=false 8:thermostatPower1Sense=true"
        << "B3 P7 B4"
        << "";
    QTest::newRow("boiler card away while the boiler ran: overrun from its return")
        << QStringLiteral("<startupperiod>0</startupperiod><shutdownperiod>3000</shutdownperiod>") << 14
        << "1:thermostatPower1Sense=true 1:card1Online=true 3:card1Online=false 4:thermostatPower1Sense=false "
           "8:card1Online=true"
        << "B3 P7 -4"
        << "";
    QTest::newRow("boiler relay on at start: off time from then")
        << cycling + "<minofftime>5000</minofftime>" << 8
        << "1:card1Power2ControlAtStart=true 1:thermostatPower1Sense=true"
        << "P5 B3"
        << "";
    // A card that answers late (a busy or missing bus at start): no cycle decides
    // before its report, so none can overwrite what the card's start wrote.
    QTest::newRow("boiler card reports late: nothing decided before")
        << QStringLiteral("<startupperiod>0</startupperiod><shutdownperiod>3000</shutdownperiod>") << 8
        << "1:thermostatPower1Sense=true 4:card1Power2ControlAtStart=false"
        << "-3 B5"
        << "";
    QTest::newRow("boiler card reports late a boiler found on: overrun first")
        << QStringLiteral("<startupperiod>0</startupperiod><shutdownperiod>3000</shutdownperiod>") << 10
        << "1:thermostatPower1Sense=true 4:card1Power2ControlAtStart=true"
        << "-3 P3 B4"
        << "";
    // No report ever comes (the card reads 0xFF, or is silent): after five
    // cycles the live readback decides, and without one the boiler counts as
    // found on. ("99:...=stop" only keeps the report out of the script.)
    const QString noReport = QStringLiteral(" 99:card1Power2ControlAtStart=stop");
    QTest::newRow("no start report: the live readback reads on")
        << QStringLiteral("<startupperiod>0</startupperiod><shutdownperiod>3000</shutdownperiod>") << 10
        << "1:thermostatPower1Sense=true 1:card1Power2Control=true 6:card1Power2Control=false" + noReport << "-4 P4 B2"
        << "";
    QTest::newRow("no start report: the live readback reads off")
        << QStringLiteral("<startupperiod>0</startupperiod><shutdownperiod>3000</shutdownperiod>") << 7
        << "1:thermostatPower1Sense=true 1:card1Power2Control=false" + noReport << "-4 B3"
        << "";
    // A card that takes writes again (a full poll) confirms the off it was
    // told, when it cannot read its relay back (0xFF).
    QTest::newRow("no start report nor readback: taken as on, the alarm stands")
        << QStringLiteral("<startupperiod>0</startupperiod><shutdownperiod>3000</shutdownperiod>") << 10
        << "1:thermostatPower1Sense=true 1:card1Online=true" + noReport << "-4 P4 B2"
        << "alarmBoilerStartUnknown";
    // A card missing at start holds a boiler that may fire: the pump runs and
    // nothing counts until it is back; the off time counts from then too.
    QTest::newRow("no start report, card missing: pump until it is back, then overrun and off time")
        << cycling + "<minofftime>5000</minofftime>" << 16
        << "1:thermostatPower1Sense=true 1:card1Online=false 9:card1Online=true" + noReport << "-4 P9 B3"
        << "alarmBoilerStartUnknown";
    QTest::newRow("no start report, card back with the relay on: overrun from its readback off")
        << QStringLiteral("<startupperiod>0</startupperiod><shutdownperiod>3000</shutdownperiod>") << 14
        << "1:thermostatPower1Sense=true 1:card1Online=false 8:card1Online=true 8:card1Power2Control=true "
           "10:card1Power2Control=false"
            + noReport
        << "-4 P8 B2"
        << "";
    QTest::newRow("boiler relay off at start: normal start")
        << QStringLiteral("<startupperiod>0</startupperiod><shutdownperiod>3000</shutdownperiod>") << 3
        << "1:card1Power2ControlAtStart=false 1:thermostatPower1Sense=true"
        << "B3"
        << "";
}

// Each row runs whole cycles of one protection (or of the plain sequence) and
// lists the alarms active at the end; the pump never stops while the boiler runs.
void tst_controlLogic::sequences()
{
    QFETCH(QString, keys);
    QFETCH(int, cycles);
    QFETCH(QString, script);
    QFETCH(QString, trace);
    QFETCH(QString, alarms);

    build(keys);
    heat->boost();
    const QString seen = run(cycles, script);
    QVERIFY2(!seen.contains(QLatin1Char('b')), qPrintable(seen));
    QCOMPARE(runs(seen), trace);

    const QStringList expected = alarms.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const char *name : { "alarmInputStale", "alarmLowPressure", "alarmFrostProtection", "alarmBoilerNotFiring",
             "alarmNoCirculation", "alarmBoilerStartUnknown" })
        QCOMPARE(store->query(QLatin1String(name)).toBool(), expected.contains(QLatin1String(name)));
}

// Entry and exit of a protection are told at level 0, and its alarm text
// reaches the store's alarmText; frost and exercise publish their state.
void tst_controlLogic::protectionLogs()
{
    build(QStringLiteral("<pressureok>card1Prs1OK</pressureok><frostkey>pipe</frostkey>"
                         "<exerciseday>1</exerciseday><exercisetime>13:00</exercisetime>"));
    run(12, QStringLiteral("1:card1Prs1OK=false 1:pipe=2.0"));
    QCOMPARE(store->query(QStringLiteral("alarmText")).toString(),
        QStringLiteral("Frost protection active: 2.0 C below 5.0 C; Low pressure - boiler locked out"));
    QCOMPARE(store->query(QStringLiteral("frostActive")), QVariant(true));
    QCOMPARE(store->query(QStringLiteral("exerciseActive")), QVariant(false));
    run(11, QStringLiteral("13:card1Prs1OK=true 13:pipe=8.0"), 13);
    QCOMPARE(store->query(QStringLiteral("alarmText")).toString(), QString());
    QCOMPARE(store->query(QStringLiteral("frostActive")), QVariant(false));

    QStringList levelZero;
    for (const debugMessage &m : capture.messages()) {
        if (m.level == 0)
            levelZero.append(m.debugData);
    }
    for (const char *line : { "Low pressure - boiler locked out", "Pressure OK - boiler lockout ended",
             "Frost protection active: 2.0 C below 5.0 C", "Frost protection ended" })
        QVERIFY2(levelZero.contains(QLatin1String(line)), line);
}

// The valve reads the frost and exercise states by their own names, whatever
// prefix the logic's outputs carry.
void tst_controlLogic::stateKeysCarryNoPrefix()
{
    build(QStringLiteral("<dataprepend>cl</dataprepend><frostkey>pipe</frostkey>"
                         "<exerciseday>1</exerciseday><exercisetime>13:00</exercisetime>"));
    run(12, QStringLiteral("1:pipe=2.0"));
    QCOMPARE(store->query(QStringLiteral("frostActive")), QVariant(true));
    QCOMPARE(store->query(QStringLiteral("exerciseActive")), QVariant(false));
    QVERIFY(!store->query(QStringLiteral("clfrostActive")).isValid());
    QVERIFY(store->query(QStringLiteral("clcard1Power2Demand")).isValid());
}

void tst_controlLogic::orderlyStop_data()
{
    QTest::addColumn<int>("demandCycles");
    QTest::addColumn<int>("secondAfter");
    QTest::addColumn<QString>("readback");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<int>("finishedAt");
    QTest::addColumn<bool>("confirmed");

    // Overrun 3 s, deadline 5 s; the stop comes after cycle 4; trace and finish
    // count the cycles after it (0: at the request itself). `readback` is what
    // the boiler card reports of the boiler relay.
    const QString fromCycle5 = QStringLiteral("5:card1Power2Control=false");
    QTest::newRow("boiler running: overrun from the card's confirmation")
        << 10 << -1 << fromCycle5 << "P3 -4" << 4 << true;
    QTest::newRow("confirmation late: the overrun waits for it") << 10 << -1 << "7:card1Power2Control=false"
                                                                 << "P5 -2" << 6 << true;
    QTest::newRow("boiler stopped a cycle earlier: the rest of its overrun")
        << 2 << -1 << fromCycle5 << "P1 -6" << 2 << true;
    QTest::newRow("boiler never ran: off once confirmed") << 0 << -1 << fromCycle5 << "-7" << 1 << true;
    QTest::newRow("second request cuts it short") << 10 << 1 << fromCycle5 << "P1 -6" << 2 << true;
    // A stop that failed leaves the pump asked for: the card holds a boiler that may fire.
    QTest::newRow("card silent: pump on to the deadline, then failed, pump still on") << 10 << -1 << ""
                                                                                      << "P7" << 5 << false;
    QTest::newRow("a readback from before the stop confirms nothing")
        << 10 << -1 << "1:card1Power2Control=false 4:card1Power2Control=stop"
        << "P7" << 5 << false;
    QTest::newRow("relay still reads on: not confirmed") << 10 << -1 << "5:card1Power2Control=true"
                                                         << "P7" << 5 << false;
    QTest::newRow("second request before the confirmation: the pump until it comes")
        << 10 << 0 << "6:card1Power2Control=false"
        << "P1 -6" << 2 << true;
    // A stop before the card's start report: the boiler may have been left firing.
    QTest::newRow("stop before the start report, boiler found on: overrun from its confirmed stop")
        << 0 << -1 << "5:card1Power2ControlAtStart=true 5:card1Power2Control=true 6:card1Power2Control=false"
        << "P4 -3" << 5 << true;
    QTest::newRow("stop before the start report, boiler found off: no overrun")
        << 0 << -1 << "5:card1Power2ControlAtStart=false 5:card1Power2Control=false"
        << "-7" << 1 << true;
    QTest::newRow("card never answered since the start: nothing to wait for")
        << 0 << -1 << "99:card1Power2ControlAtStart=stop"
        << "-7" << 1 << true;
    QTest::newRow("second request, card silent: the pump to the deadline and on") << 10 << 0 << ""
                                                                                  << "P7" << 5 << false;
}

// The stop is decided on the logic's own thread: the boiler goes off at the
// request, the pump at the first cycle after the overrun counted from the
// card's readback of the boiler relay as off.
void tst_controlLogic::orderlyStop()
{
    QFETCH(int, demandCycles);
    QFETCH(int, secondAfter);
    QFETCH(QString, readback);
    QFETCH(QString, trace);
    QFETCH(int, finishedAt);
    QFETCH(bool, confirmed);

    const int stopAfter = 4;
    QTemporaryDir state;
    QVERIFY(state.isValid());
    const QString record = state.filePath(QStringLiteral("plant.json"));
    build(QStringLiteral("<startupperiod>0</startupperiod><shutdownperiod>3000</shutdownperiod>"
                         "<stopdeadline>5000</stopdeadline>"),
        record);
    heat->boost();
    QSignalSpy finished(logic.get(), &controlLogic::overrunFinished);
    QVERIFY(finished.isValid());
    QString script = readback;
    if (demandCycles > 0)
        script += QStringLiteral(" 1:thermostatPower1Sense=true %1:thermostatPower1Sense=false").arg(demandCycles + 1);
    run(stopAfter, script);

    logic->beginOrderlyStop();
    QVERIFY(!store->query(QStringLiteral("card1Power2Demand")).toBool());
    int finishedCycle = finished.count() == 1 ? 0 : -1;
    QString after;
    for (int c = 1; c <= 7; ++c) {
        if (c == secondAfter + 1 && secondAfter >= 0)
            logic->cutOverrunShort();
        after += run(1, script, stopAfter + c);
        if (finishedCycle < 0 && finished.count() == 1)
            finishedCycle = c;
    }
    QCOMPARE(runs(after), trace);
    QCOMPARE(finishedCycle, finishedAt);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), confirmed);
    QCOMPARE(logic->boilerUnconfirmed(), !confirmed);
    QCOMPARE(store->alarms().isActive(QStringLiteral("BoilerOffUnconfirmed")), !confirmed);
    // A stop that ended on the card's confirmation owes nothing to whoever comes
    // next (the stop helper, a new process), even one a second request cut short.
    qint64 since = 0;
    qint64 owed = -1;
    QString why;
    if (confirmed && plantRecord(record).load(&since, &owed, &why))
        QCOMPARE(owed, qint64(0));
    // One that did not leaves a boiler that may be on, for the next process to take as found on.
    bool mayBeOn = false;
    plantRecord(record).load(&since, &owed, &why, &mayBeOn);
    QCOMPARE(mayBeOn, !confirmed);
}

void tst_controlLogic::restartAfterAnUnconfirmedStop_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("trace");

    // Overrun 2 s, off time 5 s; the last run's stop was never confirmed.
    QTest::newRow("the card reports the boiler off: counted from the report")
        << "1:card1Power2ControlAtStart=false 1:card1Power2Control=false" << "P5 B11";
    QTest::newRow("the card reports the boiler found on: counted from the report")
        << "1:card1Power2ControlAtStart=true 1:card1Power2Control=false" << "P5 B11";
    QTest::newRow("card missing, back at cycle 9: counted from its return")
        << "1:card1Online=false 9:card1Online=true 99:card1Power2ControlAtStart=stop" << "-4 P9 B3";
}

// A plant record of a stop nobody confirmed: the new process takes the boiler
// as found on and counts neither overrun nor off time from that stop.
void tst_controlLogic::restartAfterAnUnconfirmedStop()
{
    QFETCH(QString, script);
    QFETCH(QString, trace);

    QTemporaryDir state;
    QVERIFY(state.isValid());
    const QString record = state.filePath(QStringLiteral("plant.json"));
    QString error;
    QVERIFY2(plantRecord(record).boilerMayBeOn(&error), qPrintable(error));
    build(QStringLiteral("<startupperiod>0</startupperiod><shutdownperiod>2000</shutdownperiod>"
                         "<minofftime>5000</minofftime>"),
        record);
    heat->boost();
    const QString seen = run(16, script + QStringLiteral(" 1:thermostatPower1Sense=true"));
    QVERIFY2(!seen.contains(QLatin1Char('b')), qPrintable(seen));
    QCOMPARE(runs(seen), trace);
    // Once confirmed, the record holds the confirmed stop again.
    bool mayBeOn = true;
    qint64 since = 0;
    qint64 owed = 0;
    QString why;
    QVERIFY(plantRecord(record).load(&since, &owed, &why, &mayBeOn));
    QVERIFY(!mayBeOn);
}

void tst_controlLogic::publishesEveryCycle()
{
    logic = std::make_unique<controlLogic>(store.get(), nullptr, water.get(), heat.get());
    logic->configure(xmlElement(QStringLiteral("<instrument type=\"controllogic\"><period>50</period></instrument>")));
    spy = std::make_unique<QSignalSpy>(logic.get(), &instrument::resultAvailable);
    logic->start();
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
    logic = std::make_unique<controlLogic>(store.get(), nullptr, water.get(), heat.get());
    logic->debug->registerWithClient(&capture);
    logic->configure(
        xmlElement(QStringLiteral("<instrument type=\"controllogic\"><period>fast</period></instrument>")));
    logic->start();
    QVERIFY(capture.contains(QStringLiteral("Invalid period \"fast\", using 1000 ms")));
    auto *cycle = logic->findChild<QTimer *>();
    QVERIFY(cycle);
    QCOMPARE(cycle->interval(), 1000);
}

QTEST_GUILESS_MAIN(tst_controlLogic)
#include "tst_controlLogic.moc"
