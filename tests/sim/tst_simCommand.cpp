/*
 * Checks how a typed command line becomes a simCommand, as a table-driven Qt Test. parse_data()
 * lays out rows holding an input line and the five fields expected back. Qt Test runs parse() once
 * per row, which fetches the columns by name, parses the line and compares the result. Rejected
 * rows expect the kind invalid, an empty target and option, the value 0 and the exact error text,
 * so rewording a message in the parser means changing its rows here too.
 */
#include <QtTest>

#include "simCommand.h"

// Needed for the enum to travel through QVariant, which is how addColumn() and QFETCH store and
// read it.
Q_DECLARE_METATYPE(simCommand::kind)

class tst_simCommand : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs this slot with parse() by the _data suffix; renaming one without the other
    // leaves QFETCH without data.
    void parse_data();
    void parse();
};

void tst_simCommand::parse_data()
{
    using k = simCommand::kind;
    // The order here is the order of the << values in each row, and QFETCH below must use the same
    // names and types.
    QTest::addColumn<QString>("line");
    QTest::addColumn<simCommand::kind>("type");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("option");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("error");

    QTest::newRow("outside") << "outside -7.5" << k::outside << ""
                             << "" << -7.5 << "";
    // Outer blanks and the newline are dropped, a run of spaces separates like one, and the verb
    // matches in any case, giving room and 18.0.
    QTest::newRow("room, spaces and case") << "  ROOM   18 \n"
                                           << k::room << ""
                                           << "" << 18.0 << "";
    QTest::newRow("tank") << "tank 42" << k::tank << ""
                          << "" << 42.0 << "";
    // The target comes back in lower case: "Room" gives "room".
    QTest::newRow("setpoint") << "setpoint Room 21.5" << k::setpoint << "room"
                              << "" << 21.5 << "";
    QTest::newRow("differential") << "differential tank 4" << k::differential << "tank"
                                  << "" << 4.0 << "";
    QTest::newRow("hold closed") << "thermostat room closed" << k::thermostat << "room"
                                 << "closed" << 0.0 << "";
    QTest::newRow("back to auto") << "thermostat tank AUTO" << k::thermostat << "tank"
                                  << "auto" << 0.0 << "";
    QTest::newRow("sensor held") << "sensor Return -1.5" << k::sensor << "return"
                                 << "" << -1.5 << "";
    // With auto the word lands in option and value stays 0, while a held reading leaves option
    // empty. Whoever uses the command must look at option first, as a value of 0 alone does not
    // tell the two apart.
    QTest::newRow("sensor follows again") << "sensor flow auto" << k::sensor << "flow"
                                          << "auto" << 0.0 << "";
    QTest::newRow("sensor of a card") << "sensor card1 2" << k::invalid << ""
                                      << "" << 0.0 << "sensor takes flow or return and a number or auto";
    QTest::newRow("sensor without a reading") << "sensor return warm" << k::invalid << ""
                                              << "" << 0.0 << "sensor takes flow or return and a number or auto";
    QTest::newRow("pressure") << "pressure 0.6" << k::pressure << ""
                              << "" << 0.6 << "";
    QTest::newRow("scale") << "scale 600" << k::scale << ""
                           << "" << 600.0 << "";
    QTest::newRow("card fault") << "fault card1 missing" << k::fault << "card1"
                                << "missing" << 0.0 << "";
    QTest::newRow("nan pressure") << "fault card1 nanpressure" << k::fault << "card1"
                                  << "nanpressure" << 0.0 << "";
    QTest::newRow("sensor fault") << "fault flow crc" << k::fault << "flow"
                                  << "crc" << 0.0 << "";
    QTest::newRow("boiler does not fire") << "fault boiler nofire" << k::fault << "boiler"
                                          << "nofire" << 0.0 << "";
    QTest::newRow("pump moves no water") << "clear pump NOFLOW" << k::clear << "pump"
                                         << "noflow" << 0.0 << "";
    // The kinds allowed depend on the target: nofire passes for the boiler but not for card1. The
    // list is compared as text, so its order counts.
    QTest::newRow("plant kind of a card")
        << "fault card1 nofire" << k::invalid << ""
        << "" << 0.0 << "fault card1 takes one of missing, refused, shortread, ff, nanpressure";
    QTest::newRow("clear") << "clear thermostat ff" << k::clear << "thermostat"
                           << "ff" << 0.0 << "";
    QTest::newRow("clear all") << "clear all" << k::clearAll << ""
                               << "" << 0.0 << "";
    QTest::newRow("status") << "status" << k::status << ""
                            << "" << 0.0 << "";
    // The words after the verb keep their inner spacing, here two blanks.
    QTest::newRow("note keeps its words") << "note second  stop" << k::note << ""
                                          << "second  stop" << 0.0 << "";

    QTest::newRow("empty") << "   " << k::invalid << ""
                           << "" << 0.0 << "empty command";
    QTest::newRow("unknown verb") << "heat now" << k::invalid << ""
                                  << "" << 0.0 << "unknown command \"heat\"";
    QTest::newRow("not a number") << "room warm" << k::invalid << ""
                                  << "" << 0.0 << "room takes one number";
    // "nan" can convert to a double without an error, so a successful conversion alone is not
    // enough to accept a temperature.
    QTest::newRow("nan is not a temperature") << "room nan" << k::invalid << ""
                                              << "" << 0.0 << "room takes one number";
    QTest::newRow("extra word") << "outside 5 now" << k::invalid << ""
                                << "" << 0.0 << "outside takes one number";
    // Zero is a valid number, so it gets the range message and not "takes one number".
    QTest::newRow("zero scale") << "scale 0" << k::invalid << ""
                                << "" << 0.0 << "scale must be above 0";
    QTest::newRow("unknown thermostat") << "setpoint loft 20" << k::invalid << ""
                                        << "" << 0.0 << "setpoint takes room or tank and a number";
    QTest::newRow("bad mode") << "thermostat room shut" << k::invalid << ""
                              << "" << 0.0 << "thermostat takes room or tank and open, closed or auto";
    QTest::newRow("unknown target") << "fault card7 missing" << k::invalid << ""
                                    << "" << 0.0 << "fault takes one of card1, thermostat, flow, return, boiler, pump";
    QTest::newRow("kind of another target") << "fault flow refused" << k::invalid << ""
                                            << "" << 0.0 << "fault flow takes one of crc, missing";
    // A known verb with the wrong number of words is reported as an unknown command, and the
    // message quotes the verb alone.
    QTest::newRow("note needs words") << "note" << k::invalid << ""
                                      << "" << 0.0 << "unknown command \"note\"";
    QTest::newRow("status takes nothing") << "status now" << k::invalid << ""
                                          << "" << 0.0 << "unknown command \"status\"";
}

void tst_simCommand::parse()
{
    QFETCH(QString, line);
    QFETCH(simCommand::kind, type);
    QFETCH(QString, target);
    QFETCH(QString, option);
    QFETCH(double, value);
    QFETCH(QString, error);

    const simCommand c = simCommand::parse(line);
    QCOMPARE(c.type, type);
    QCOMPARE(c.isValid(), type != simCommand::kind::invalid);
    QCOMPARE(c.target, target);
    QCOMPARE(c.option, option);
    // QCOMPARE allows doubles a tiny relative difference, which shrinks to nothing at zero, so
    // rows expecting 0 need exactly 0.
    QCOMPARE(c.value, value);
    QCOMPARE(c.error, error);
    // Holds for rejected lines too: only the outer whitespace goes, so "  ROOM   18 \n" is kept as
    // "ROOM   18".
    QCOMPARE(c.text, line.trimmed());
}

QTEST_GUILESS_MAIN(tst_simCommand)
#include "tst_simCommand.moc"
