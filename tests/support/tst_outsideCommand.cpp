/*
 * Checks that a command arriving as a name with plain text and the same command arriving as a name
 * with a JSON object are decoded alike. Each row holds both spellings beside one expected outcome
 * and one expected argument, so a rule added to one decoder but not to the other fails the row.
 * The outcome is compared first, and the argument only for commands that decode as valid.
 */
#include <QJsonDocument>
#include <QTest>

#include "outsideCommand.h"

// MQTT's text payloads and RPC's JSON parameters must accept the same commands:
// each row is decoded in both forms and must come out alike.
class tst_outsideCommand : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decode_data();
    void decode();
};

void tst_outsideCommand::decode_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("decoded");
    QTest::addColumn<QString>("argument");

    // The outcomes are kept as int to match the column's type, which QtTest can store and print
    // without registering the enumeration.
    const int valid = outsideCommand::valid;
    const int bad = outsideCommand::badArgument;
    const int unknown = outsideCommand::unknownCommand;
    // The text form forgives letter case and surrounding white space: " Heating\n" comes out as
    // "heating", the same as the JSON spelling.
    QTest::newRow("boost heating") << "boost"
                                   << " Heating\n"
                                   << QByteArray(R"({"service":"heating"})") << valid << "heating";
    QTest::newRow("cancel a boost") << "cancelboost"
                                    << "Water" << QByteArray(R"({"service":"water"})") << valid << "water";
    // Empty text and an empty object are the two ways of leaving the argument out.
    QTest::newRow("cancel a boost of nothing") << "cancelboost"
                                               << "" << QByteArray("{}") << bad << "";
    QTest::newRow("advance water") << "advance"
                                   << "water" << QByteArray(R"({"service":"water"})") << valid << "water";
    // A JSON boolean and a word meet in one argument: true and "ON" both become "on".
    QTest::newRow("override on") << "override"
                                 << "ON" << QByteArray(R"({"on":true})") << valid << "on";
    QTest::newRow("override off") << "override"
                                  << "off" << QByteArray(R"({"on":false})") << valid << "off";
    QTest::newRow("boost of a garage") << "boost"
                                       << "garage" << QByteArray(R"({"service":"garage"})") << bad << "";
    QTest::newRow("boost without service") << "boost"
                                           << "" << QByteArray("{}") << bad << "";
    // The JSON form wants a real boolean, so the string "yes" is refused just as the word "maybe"
    // is.
    QTest::newRow("override as text") << "override"
                                      << "maybe" << QByteArray(R"({"on":"yes"})") << bad << "";
    // Runs of spaces and tabs separate the words, and letter case is evened out: mode and service
    // go to lower case while the small t within the end time becomes T. Both forms thus give
    // "heating holiday 2027-01-04T18:00".
    QTest::newRow("mode holiday") << "mode"
                                  << " Heating  HOLIDAY\t2027-01-04t18:00 "
                                  << QByteArray(R"({"service":"heating","mode":"holiday","until":"2027-01-04T18:00"})")
                                  << valid << "heating holiday 2027-01-04T18:00";
    QTest::newRow("mode without an end") << "mode"
                                         << "water auto" << QByteArray(R"({"service":"water","mode":"auto"})") << valid
                                         << "water auto";
    // A null end counts as an end left out, so the argument has two words and no trailing space.
    QTest::newRow("mode with a null end")
        << "mode"
        << "water off" << QByteArray(R"({"service":"water","mode":"off","until":null})") << valid << "water off";
    // What a mode is, and whether an end reads, the householder's commands judge.
    QTest::newRow("mode of any name") << "mode"
                                      << "heating sometimes"
                                      << QByteArray(R"({"service":"heating","mode":"sometimes"})") << valid
                                      << "heating sometimes";
    QTest::newRow("mode without a mode") << "mode"
                                         << "heating" << QByteArray(R"({"service":"heating"})") << bad << "";
    QTest::newRow("mode of a garage") << "mode"
                                      << "garage off" << QByteArray(R"({"service":"garage","mode":"off"})") << bad
                                      << "";
    // The two forms fail for different reasons. In the text, the space between date and time makes
    // four words where three are the most; in the JSON, the end is a number and not a string.
    QTest::newRow("mode with words too many or an end not text")
        << "mode"
        << "heating holiday 2027-01-04 18:00"
        << QByteArray(R"({"service":"heating","mode":"holiday","until":1798999200000})") << bad << "";
    QTest::newRow("mode as a number") << "mode"
                                      << "" << QByteArray(R"({"service":"heating","mode":3})") << bad << "";
    // "now" is no service either, yet the outcome is the unknown command: the name is decisive,
    // whatever the argument looks like.
    QTest::newRow("unknown") << "reboot"
                             << "now" << QByteArray(R"({"service":"heating"})") << unknown << "";
    // Case is forgiven in arguments but not in names, so "Boost" is a different command from
    // "boost".
    QTest::newRow("letter case of the name counts")
        << "Boost"
        << "heating" << QByteArray(R"({"service":"heating"})") << unknown << "";
}

void tst_outsideCommand::decode()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QByteArray, json);
    QFETCH(int, decoded);
    QFETCH(QString, argument);

    const outsideCommand fromText = outsideCommand::fromText(name, text);
    // Unparsable JSON gives an empty object here, so a typing slip in a row's JSON would behave
    // like "{}" and not raise an error of its own.
    const outsideCommand fromJson = outsideCommand::fromJson(name, QJsonDocument::fromJson(json).object());
    // The text form is checked first, and a failed QCOMPARE leaves the function, so a failing row
    // may hide a second failure in the JSON form.
    for (const outsideCommand &command : { fromText, fromJson }) {
        QCOMPARE(int(command.decoded), decoded);
        // Rows that are not valid carry an empty argument only to fill the column; it is not
        // compared.
        if (decoded == outsideCommand::valid)
            QCOMPARE(command.argumentText(), argument);
    }
}

QTEST_GUILESS_MAIN(tst_outsideCommand)
#include "tst_outsideCommand.moc"
