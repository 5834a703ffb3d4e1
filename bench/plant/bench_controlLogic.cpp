// bench_controlLogic [cycles]
//
// One cycle of the boiler and pump logic, as its thread runs it once a second,
// with the store holding the keys of the virtual house: plain, and with every
// protection enabled (each reads its keys from the store, the stale check
// included). The clock is a counter, so every cycle is a real decision.

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>

#include <cstdio>

#include "controlLogic.h"
#include "datastore.h"
#include "timer.h"

namespace
{

QDateTime noon()
{
    return QDateTime(QDate(2026, 12, 14), QTime(12, 0));
}

QDomElement element(const QString &keys)
{
    static QDomDocument doc;
    doc.setContent(QStringLiteral("<instrument type=\"controllogic\"><heatstat>thermostatPower1Sense</heatstat>"
                                  "<tankstat>thermostatPower2Sense</tankstat><pumpout>card1Power1Demand</pumpout>"
                                  "<boilerout>card1Power2Demand</boilerout><period>1000000</period>%1</instrument>")
            .arg(keys));
    return doc.documentElement();
}

double microsecondsPerCycle(const QString &keys, int cycles)
{
    qint64 now = 0;
    datastore store;
    store.setClock([&now]() { return now; });
    timer water(nullptr, QStringLiteral("waterTimer"), QString(), nullptr, &noon);
    timer heat(nullptr, QStringLiteral("heatTimer"), QString(), nullptr, &noon);
    heat.boost();
    plantClock clock;
    clock.monotonicMs = [&now]() { return now; };
    clock.now = [&now]() { return noon().addMSecs(now); };
    controlLogic logic(&store, nullptr, &water, &heat, nullptr, clock);
    QObject::connect(
        &logic, &instrument::resultAvailable, &store, qOverload<const QString &, const QVariant &>(&datastore::store));
    logic.configure(element(keys));
    logic.start();
    // About the number of keys the virtual house keeps.
    for (int i = 0; i < 80; ++i)
        store.store(QStringLiteral("other%1").arg(i), i);

    QElapsedTimer elapsed;
    qint64 spent = 0;
    for (int i = 0; i < cycles; ++i) {
        now += 1000;
        // The thermostat swings every 10 minutes; the readings are fresh.
        store.store(QStringLiteral("thermostatPower1Sense"), (i / 600) % 2 == 0);
        store.store(QStringLiteral("card1Prs1OK"), true);
        store.store(QStringLiteral("card1Flowrate1"), 6.0);
        store.store(QStringLiteral("card1Flowrate2"), 1.0);
        store.store(QStringLiteral("returntemperature"), 30.0);
        store.store(QStringLiteral("card1Power2Sense"), true);
        elapsed.start();
        logic.takeSample();
        spent += elapsed.nsecsElapsed();
    }
    return spent / 1000.0 / cycles;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    if (cycles <= 0) {
        std::fprintf(stderr, "usage: bench_controlLogic [cycles > 0]\n");
        return 1;
    }
    const QString all = QStringLiteral(
        "<startupperiod>10000</startupperiod><shutdownperiod>60000</shutdownperiod>"
        "<minofftime>180000</minofftime><minontime>120000</minontime><frostkey>returntemperature</frostkey>"
        "<pressureok>card1Prs1OK</pressureok><boilersense>card1Power2Sense</boilersense>"
        "<flowkeys>card1Flowrate1, card1Flowrate2</flowkeys><noflowstop>true</noflowstop>"
        "<exerciseday>0</exerciseday><exercisetime>03:00</exercisetime>");
    std::printf("cycles per case: %d\n", cycles);
    std::printf("plain logic:            %8.2f us per cycle\n", microsecondsPerCycle(QString(), cycles));
    std::printf("every protection on:    %8.2f us per cycle\n", microsecondsPerCycle(all, cycles));
    return 0;
}
