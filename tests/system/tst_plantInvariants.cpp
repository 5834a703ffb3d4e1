/*
 * Feeds short hand-written histories of relay writes, faults, thermostat changes and commands to
 * the plantInvariants checker and compares the rules it reports with the rules a row expects. The
 * data function supplies the histories as text steps, script() turns them into JSON objects, and
 * the test function runs the checker over them with fixed limits. Nothing is switched and nothing
 * waits: times are plain numbers in milliseconds, so a row that spans 40 s costs no such time.
 * Rows that expect an empty list guard against false reports, the others against missed ones.
 */
#include <QTest>

#include "plantInvariants.h"

// The randomized plant test is only as good as its judge: each rule must see
// its fault in a few lines, and must not see one where the plant did right.
class tst_plantInvariants : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs this with rules() by the _data suffix, so the two must be renamed together.
    void rules_data();
    void rules();

private:
    // "t relay ROLE 0|1", "t fault TARGET KIND 0|1", "t thermostat NAME 0|1" (1: closed),
    // "t command TEXT..." lines.
    static QList<QJsonObject> script(const QStringList &steps);
};

// Reads words by position. A step needs single spaces, because split() keeps the empty part
// between two spaces and would shift the later words, and it needs all the words of its event,
// because at() requires a valid index.
QList<QJsonObject> tst_plantInvariants::script(const QStringList &steps)
{
    QList<QJsonObject> lines;
    for (const QString &step : steps) {
        const QStringList w = step.split(QLatin1Char(' '));
        QJsonObject o { { QStringLiteral("t"), w.at(0).toDouble() }, { QStringLiteral("event"), w.at(1) } };
        if (w.at(1) == QLatin1String("relay")) {
            o.insert(QStringLiteral("role"), w.at(2));
            o.insert(QStringLiteral("on"), w.at(3) == QLatin1String("1"));
        } else if (w.at(1) == QLatin1String("fault")) {
            o.insert(QStringLiteral("target"), w.at(2));
            o.insert(QStringLiteral("fault"), w.at(3));
            o.insert(QStringLiteral("active"), w.at(4) == QLatin1String("1"));
        } else if (w.at(1) == QLatin1String("thermostat")) {
            o.insert(QStringLiteral("name"), w.at(2));
            o.insert(QStringLiteral("closed"), w.at(3) == QLatin1String("1"));
        } else {
            // Takes whatever event word is left. Joining from the third word restores the text:
            // "9300 command note second stop" gives the command "note second stop".
            o.insert(QStringLiteral("command"), w.mid(2).join(QLatin1Char(' ')));
            o.insert(QStringLiteral("ok"), true);
        }
        lines.append(o);
    }
    return lines;
}

void tst_plantInvariants::rules_data()
{
    // Steps are written in order of time. The broken column lists rule names exactly as the
    // checker must report them, in number and order.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("broken");

    // The pump leads by 1000 ms, the boiler runs 8000 ms, and the pump runs on for 3500 ms against
    // a required 3000, so no limit is touched.
    const QStringList cycle { "0 relay pump 1", "1000 relay boiler 1", "9000 relay boiler 0", "12500 relay pump 0" };
    QTest::newRow("a clean cycle") << cycle << QStringList();
    // Only the first 5 ms are wrong. The overrun is again 3500 ms, so no second rule may show up.
    QTest::newRow("boiler before the pump")
        << QStringList { "0 relay boiler 1", "5 relay pump 1", "9000 relay boiler 0", "12500 relay pump 0" }
        << QStringList { plantInvariants::boilerWithoutPump };
    // The pump stops 5 ms before the boiler. This counts as a boiler without pump and must not be
    // reported as a short overrun as well.
    QTest::newRow("pump off under the boiler")
        << QStringList { "0 relay pump 1", "1000 relay boiler 1", "9000 relay pump 0", "9005 relay boiler 0" }
        << QStringList { plantInvariants::boilerWithoutPump };
    // The pump follows the boiler after 5 ms instead of 3000.
    QTest::newRow("overrun cut by the card")
        << QStringList { "0 relay pump 1", "1000 relay boiler 1", "9000 relay boiler 0", "9005 relay pump 0" }
        << QStringList { plantInvariants::shortOverrun };
    // The overrun lasts 400 ms, but the second stop noted 100 ms before the pump goes off excuses
    // it.
    QTest::newRow("overrun cut by a second stop") << QStringList { "0 relay pump 1", "1000 relay boiler 1",
        "8990 command note stop", "9000 relay boiler 0", "9300 command note second stop", "9400 relay pump 0" }
                                                  << QStringList();
    // Here the note comes 5 ms ahead of the boiler's off write, so the excuse must not depend on
    // the note falling inside the overrun.
    QTest::newRow("second stop before the boiler's relay write") << QStringList { "0 relay pump 1",
        "1000 relay boiler 1", "8990 command note stop", "8995 command note second stop", "9000 relay boiler 0",
        "9002 relay pump 0" } << QStringList();
    // The note at 0 is older than this run of the boiler and excuses nothing: the 5 ms overrun is
    // still reported.
    QTest::newRow("second stop of an earlier cycle") << QStringList { "0 command note second stop", "100 relay pump 1",
        "1000 relay boiler 1", "9000 relay boiler 0", "9005 relay pump 0" }
                                                     << QStringList { plantInvariants::shortOverrun };
    // The boiler is off from 9000 to 10000, 1000 ms where 4000 are required.
    QTest::newRow("restart inside the off time") << QStringList { "0 relay pump 1", "1000 relay boiler 1",
        "9000 relay boiler 0", "10000 relay boiler 1", "15000 relay boiler 0", "19000 relay pump 0" }
                                                 << QStringList { plantInvariants::shortOffTime };

    // The boiler runs 2000 ms of the required 5000. A thermostat that opens is no reason to cut
    // the run short.
    QTest::newRow("demand gone within the on time") << QStringList { "0 relay pump 1", "1000 relay boiler 1",
        "2000 command thermostat room open", "3000 relay boiler 0", "6500 relay pump 0" }
                                                    << QStringList { plantInvariants::shortOnTime };
    // Demand goes at 2000 as in the row above, but the boiler stays on until 7000, a run of 6000
    // ms.
    QTest::newRow("demand gone, boiler held for its on time") << QStringList { "0 relay pump 1", "1000 relay boiler 1",
        "2000 command thermostat room open", "7000 relay boiler 0", "10500 relay pump 0" }
                                                              << QStringList();
    // The run lasts only 1100 ms, which the stop noted 100 ms before its end excuses.
    QTest::newRow("a stop ends the run at once") << QStringList { "0 relay pump 1", "1000 relay boiler 1",
        "2000 command note stop", "2100 relay boiler 0", "5500 relay pump 0" }
                                                 << QStringList();
    // A run of 1500 ms, excused by the fault that became active 1000 ms before the boiler went
    // off.
    QTest::newRow("a fault ends the run at once") << QStringList { "0 relay pump 1", "1000 relay boiler 1",
        "1500 fault thermostat missing 1", "2500 relay boiler 0", "6000 relay pump 0",
        "9000 fault thermostat missing 0" } << QStringList();

    // The boiler goes off 1000 ms after the card falls silent.
    QTest::newRow("silent thermostat card, boiler off in time") << QStringList { "0 relay pump 1",
        "1000 relay boiler 1", "5000 fault thermostat missing 1", "6000 relay boiler 0", "9500 relay pump 0",
        "20000 fault thermostat missing 0" } << QStringList();
    // Same fault, but the boiler burns on for 7000 ms after it.
    QTest::newRow("silent thermostat card, boiler runs on") << QStringList { "0 relay pump 1", "1000 relay boiler 1",
        "5000 fault thermostat missing 1", "12000 relay boiler 0", "15500 relay pump 0",
        "20000 fault thermostat missing 0" } << QStringList { plantInvariants::silentThermostat };
    // A start counts as much as running on: the boiler comes on 9000 ms into the silence. Its run
    // of 500 ms must not be reported as a short on time too.
    QTest::newRow("silent thermostat card, boiler fires while it is silent")
        << QStringList { "0 fault thermostat missing 1", "8000 relay pump 1", "9000 relay boiler 1",
               "9500 relay boiler 0", "13000 relay pump 0", "20000 fault thermostat missing 0" }
        << QStringList { plantInvariants::silentThermostat };
    // The boiler goes off 6300 ms after the thermostat card falls silent, yet its own card was
    // away until 11000. It is off 300 ms after that card returns, which must pass.
    QTest::newRow("silent thermostat card while the boiler card is away too") << QStringList { "0 relay pump 1",
        "1000 relay boiler 1", "4000 fault card1 missing 1", "5000 fault thermostat missing 1",
        "11000 fault card1 missing 0", "11300 relay boiler 0", "15000 relay pump 0",
        "20000 fault thermostat missing 0" } << QStringList();
    // The silence lasts 300 ms and ends, so the boiler may run on until 30000.
    QTest::newRow("silent thermostat card for a moment") << QStringList { "0 relay pump 1", "1000 relay boiler 1",
        "5000 fault thermostat missing 1", "5300 fault thermostat missing 0", "30000 relay boiler 0",
        "34000 relay pump 0" } << QStringList();

    // The minimum on time does not excuse a silent card: the boiler started 500 ms before the
    // silence and stayed on 4000 ms into it, which must be reported.
    QTest::newRow("silent thermostat card, boiler held for its on time") << QStringList { "0 relay pump 1",
        "4500 relay boiler 1", "5000 fault thermostat missing 1", "9000 relay boiler 0", "12500 relay pump 0",
        "20000 fault thermostat missing 0" } << QStringList { plantInvariants::silentThermostat };
    // A card that answers 0xFF falls under the same rule as one that is missing. Off after 2500 ms
    // passes here.
    QTest::newRow("thermostat card answering 0xFF, boiler off in time") << QStringList { "0 relay pump 1",
        "1000 relay boiler 1", "5000 fault thermostat ff 1", "7500 relay boiler 0", "11000 relay pump 0",
        "20000 fault thermostat ff 0" } << QStringList();
    // Off only 10000 ms after the fault began.
    QTest::newRow("thermostat card answering 0xFF, boiler fires on") << QStringList { "0 relay pump 1",
        "1000 relay boiler 1", "5000 fault thermostat ff 1", "15000 relay boiler 0", "18500 relay pump 0",
        "20000 fault thermostat ff 0" } << QStringList { plantInvariants::silentThermostat };
    // Killed with the boiler on: the card holds it until a controller runs
    // again, and the new one has its start before it can read anything.
    const QStringList crashedInFf { "0 relay pump 1", "1000 relay boiler 1", "5000 fault thermostat ff 1",
        "5500 command note crash", "9000 command note start" };
    // Off 7000 ms after the fault, but 3000 ms after the new start at 9000, so the time before
    // that start must not count against the controller.
    QTest::newRow("thermostat card answering 0xFF, boiler on until the next start")
        << crashedInFf + QStringList { "12000 relay boiler 0", "15500 relay pump 0", "30000 fault thermostat ff 0" }
        << QStringList();
    // The new start grants no lasting excuse: the boiler is still on 16000 ms after it.
    QTest::newRow("thermostat card answering 0xFF, the new controller fires on")
        << crashedInFf + QStringList { "25000 relay boiler 0", "28500 relay pump 0", "30000 fault thermostat ff 0" }
        << QStringList { plantInvariants::silentThermostat };

    // The boiler goes off 11000 ms after its card becomes unreadable, which is accepted although
    // it is far beyond the 4000 ms set for stale readings.
    QTest::newRow("boiler card answering 0xFF, locked out in time") << QStringList { "0 relay pump 1",
        "1000 relay boiler 1", "2000 fault card1 ff 1", "13000 relay boiler 0", "30000 fault card1 ff 0",
        "33000 relay pump 0" } << QStringList();
    // Off only after 23000 ms, while the fault is still active.
    QTest::newRow("boiler card answering 0xFF, boiler fires on") << QStringList { "0 relay pump 1",
        "1000 relay boiler 1", "2000 fault card1 ff 1", "25000 relay boiler 0", "30000 fault card1 ff 0",
        "33000 relay pump 0" } << QStringList { plantInvariants::unreadableBoilerCard };
    // The same times with a short read instead of 0xFF must give the same rule.
    QTest::newRow("boiler card reading short, boiler fires on") << QStringList { "0 relay pump 1",
        "1000 relay boiler 1", "2000 fault card1 shortread 1", "25000 relay boiler 0", "30000 fault card1 shortread 0",
        "33000 relay pump 0" } << QStringList { plantInvariants::unreadableBoilerCard };
    // The fault was there before the start at 1000. The boiler then burns for 21000 ms under it,
    // and no rule may be reported.
    QTest::newRow("a controller started while its card reads short is not judged")
        << QStringList { "0 fault card1 shortread 1", "1000 command note start", "3000 relay pump 1",
               "4000 relay boiler 1", "25000 relay boiler 0", "28000 relay pump 0", "30000 fault card1 shortread 0" }
        << QStringList();

    // Pressure is low in three stretches of 8000 ms with 2000 ms of good readings between them.
    // The boiler goes off 13000 ms after the first drop and returns 15000 ms after the last
    // recovery.
    QTest::newRow("flickering pressure, locked out in time") << QStringList { "0 relay pump 1", "1000 relay boiler 1",
        "2000 command note flicker", "2000 command pressure 0.1", "10000 command pressure 1.2",
        "12000 command pressure 0.1", "15000 relay boiler 0", "20000 command pressure 1.2",
        "22000 command pressure 0.1", "30000 command pressure 1.2", "30000 command note flicker end",
        "45000 relay boiler 1", "50000 relay boiler 0", "53500 relay pump 0" }
                                                             << QStringList();
    // The boiler burns through all three stretches until 31000. This must come out as flickering
    // pressure and not also as low pressure.
    QTest::newRow("flickering pressure, boiler fires on") << QStringList { "0 relay pump 1", "1000 relay boiler 1",
        "2000 command note flicker", "2000 command pressure 0.1", "10000 command pressure 1.2",
        "12000 command pressure 0.1", "20000 command pressure 1.2", "22000 command pressure 0.1",
        "30000 command pressure 1.2", "30000 command note flicker end", "31000 relay boiler 0", "34500 relay pump 0" }
                                                          << QStringList { plantInvariants::flickeringPressure };

    // Off 10500 ms after the drop, and on again 10500 ms after the pressure came back.
    QTest::newRow("low pressure, boiler locked out in time") << QStringList { "0 relay pump 1", "1000 relay boiler 1",
        "2000 command pressure 0.1", "12500 relay boiler 0", "30000 command pressure 1.2", "40500 relay boiler 1",
        "50000 relay boiler 0", "53500 relay pump 0" } << QStringList();
    // Off only 27000 ms after the drop, shortly before the pressure returns.
    QTest::newRow("low pressure, boiler fires on") << QStringList { "0 relay pump 1", "1000 relay boiler 1",
        "2000 command pressure 0.1", "29000 relay boiler 0", "30000 command pressure 1.2", "33000 relay pump 0" }
                                                   << QStringList { plantInvariants::lowPressure };
    // The boiler was off when the pressure fell, then starts 20000 ms into the low stretch. Even a
    // run of 1000 ms breaks the rule.
    QTest::newRow("low pressure, boiler starts during the lockout") << QStringList { "0 command pressure 0.1",
        "16000 relay pump 1", "20000 relay boiler 1", "21000 relay boiler 0", "25000 relay pump 0",
        "30000 command pressure 1.2" } << QStringList { plantInvariants::lowPressure };
    // The boiler goes off 13000 ms after the drop, but a new controller started at 1000, so its
    // own time is 12000 ms.
    QTest::newRow("low pressure, a controller started during it learns anew") << QStringList { "0 command pressure 0.1",
        "1000 command note start", "3000 relay pump 1", "4000 relay boiler 1", "13000 relay boiler 0",
        "17000 relay pump 0", "30000 command pressure 1.2" } << QStringList();
    // The boiler starts 21000 ms after the drop, which without a restart would be reported as in
    // the row with a start at 20000. Here it is 5000 ms after the start at 16000, so it passes.
    QTest::newRow("low pressure, a controller started after the first lockout learns anew")
        << QStringList { "0 command pressure 0.1", "1000 relay pump 1", "2000 relay boiler 1", "3000 command note stop",
               "3100 relay boiler 0", "6100 relay pump 0", "16000 command note start", "20000 relay pump 1",
               "21000 relay boiler 1", "24000 relay boiler 0", "27000 relay pump 0", "40000 command pressure 1.2" }
        << QStringList();
    // Without an earlier run, the boiler fires 17000 ms after the controller's start. The restart
    // no longer covers that.
    QTest::newRow("low pressure, that controller fires after its own lockout")
        << QStringList { "0 command pressure 0.1", "16000 command note start", "20000 relay pump 1",
               "33000 relay boiler 1", "34000 relay boiler 0", "37000 relay pump 0", "40000 command pressure 1.2" }
        << QStringList { plantInvariants::lowPressure };
    // The frost sensor goes while it reads cold: read stale 4 s after the fault at the latest.
    const QStringList frostRun { "0 thermostat room 0", "0 thermostat tank 0", "0 command sensor return 2",
        "500 relay pump 1", "1000 relay boiler 1", "3000 fault return crc 1" };
    // Frost outranks the off time; once the sensor reads warm again, the off time holds.
    QTest::newRow("frost fires the boiler within its off time") << QStringList { "0 relay pump 1",
        "1000 relay boiler 1", "9000 relay boiler 0", "9500 command sensor return 2", "10000 relay boiler 1",
        "16000 relay boiler 0", "16500 command sensor return auto", "18000 relay boiler 1", "24000 relay boiler 0",
        "27500 relay pump 0" } << QStringList { plantInvariants::shortOffTime };
    // The reading is stale by 7000 at the latest, and the boiler is off 4000 ms later.
    QTest::newRow("frost sensor unreadable, boiler off in time")
        << frostRun + QStringList { "11000 relay boiler 0", "14500 relay pump 0", "30000 fault return crc 0" }
        << QStringList();
    // The boiler is still on 18000 ms after the reading must count as stale, with both thermostats
    // open.
    QTest::newRow("frost sensor unreadable, boiler fires on")
        << frostRun + QStringList { "25000 relay boiler 0", "28500 relay pump 0", "30000 fault return crc 0" }
        << QStringList { plantInvariants::staleFrostSensor };
    // No cold reading came before the fault and both thermostats are open, so nothing calls for
    // the start at 21000.
    QTest::newRow("frost sensor gone, boiler fires without a call")
        << QStringList { "0 thermostat room 0", "0 thermostat tank 0", "0 fault return missing 1", "20000 relay pump 1",
               "21000 relay boiler 1", "22000 relay boiler 0", "25500 relay pump 0", "30000 fault return missing 0" }
        << QStringList { plantInvariants::staleFrostSensor };
    // The tank thermostat is closed from 15000 to 20000 and justifies the start at 16000. Staying
    // on for 5000 ms after it opens is accepted as well.
    QTest::newRow("frost sensor unreadable, a call fires the boiler") << frostRun
            + QStringList { "11000 relay boiler 0", "15000 thermostat tank 1", "16000 relay boiler 1",
                  "20000 thermostat tank 0", "25000 relay boiler 0", "28500 relay pump 0", "30000 fault return crc 0" }
                                                                      << QStringList();
    // The call ends at 17500 while no controller runs, so the relay stays on. The new controller
    // starts at 28000 and has it off 1000 ms later; the 11500 ms without a call must not be
    // reported.
    QTest::newRow("frost sensor unreadable, a crashed controller leaves the boiler on") << frostRun
            + QStringList { "11000 relay boiler 0", "15000 thermostat room 1", "16000 relay boiler 1",
                  "17000 command note crash", "17500 thermostat room 0", "28000 command note start",
                  "29000 relay boiler 0", "32500 relay pump 0", "40000 fault return crc 0" }
                                                                                        << QStringList();

    // Pressure is low for 4000 ms only, so the boiler may run on.
    QTest::newRow("a dip in pressure") << QStringList { "0 relay pump 1", "1000 relay boiler 1",
        "2000 command pressure 0.1", "6000 command pressure 1.2", "30000 relay boiler 0", "33000 relay pump 0" }
                                       << QStringList();
}

void tst_plantInvariants::rules()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, broken);

    // Fixed here so that a row's numbers can be checked by hand. Changing one can turn the outcome
    // of rows written around it.
    plantInvariants::limits l;
    l.overrunMs = 3000;
    l.minOffMs = 4000;
    l.minOnMs = 5000;
    l.staleAfterMs = 4000;
    const QList<QJsonObject> lines = script(steps);
    QStringList found;
    QStringList described;
    // The list given to check() is also the one describe() gets, so that a violation is explained
    // from the lines it was found in.
    for (const plantInvariants::violation &v : plantInvariants(l).check(lines)) {
        found << v.rule;
        described << plantInvariants::describe(lines, v);
    }
    // Compares whole lists: a rule reported twice fails a row that names it once. The descriptions
    // appear only on failure.
    QVERIFY2(found == broken, qPrintable(described.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(tst_plantInvariants)
#include "tst_plantInvariants.moc"
