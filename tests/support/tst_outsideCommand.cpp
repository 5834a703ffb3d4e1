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

    const int valid = outsideCommand::valid;
    const int bad = outsideCommand::badArgument;
    const int unknown = outsideCommand::unknownCommand;
    QTest::newRow("boost heating") << "boost"
                                   << " Heating\n"
                                   << QByteArray(R"({"service":"heating"})") << valid << "heating";
    QTest::newRow("cancel a boost") << "cancelboost"
                                    << "Water" << QByteArray(R"({"service":"water"})") << valid << "water";
    QTest::newRow("cancel a boost of nothing") << "cancelboost"
                                               << "" << QByteArray("{}") << bad << "";
    QTest::newRow("advance water") << "advance"
                                   << "water" << QByteArray(R"({"service":"water"})") << valid << "water";
    QTest::newRow("override on") << "override"
                                 << "ON" << QByteArray(R"({"on":true})") << valid << "on";
    QTest::newRow("override off") << "override"
                                  << "off" << QByteArray(R"({"on":false})") << valid << "off";
    QTest::newRow("boost of a garage") << "boost"
                                       << "garage" << QByteArray(R"({"service":"garage"})") << bad << "";
    QTest::newRow("boost without service") << "boost"
                                           << "" << QByteArray("{}") << bad << "";
    QTest::newRow("override as text") << "override"
                                      << "maybe" << QByteArray(R"({"on":"yes"})") << bad << "";
    QTest::newRow("unknown") << "reboot"
                             << "now" << QByteArray(R"({"service":"heating"})") << unknown << "";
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
    const outsideCommand fromJson = outsideCommand::fromJson(name, QJsonDocument::fromJson(json).object());
    for (const outsideCommand &command : { fromText, fromJson }) {
        QCOMPARE(int(command.decoded), decoded);
        if (decoded == outsideCommand::valid)
            QCOMPARE(command.argumentText(), argument);
    }
}

QTEST_GUILESS_MAIN(tst_outsideCommand)
#include "tst_outsideCommand.moc"
