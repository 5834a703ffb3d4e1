/*
 * Checks the Home Assistant discovery messages that mqttDiscovery builds, without a broker or a
 * network: a message is a topic and a JSON payload, and both are compared with literal
 * expectations. The tests get their object from builder(), which fixes the prefixes, identifier,
 * name and version, and read payloads through parse(). A function ending in _data feeds the test
 * of the same name one row at a time, so a new key or naming rule can be covered by a new row. The
 * tests share no state and do not depend on their order.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include "mqttDiscovery.h"

// Qt Test calls the private slots one by one. A slot whose name ends in _data is not a test
// itself: it runs before its namesake and fills the table that QFETCH reads there, so the two
// names must stay in step.
class tst_mqttDiscovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entityForKey_data();
    void entityForKey();
    void boilerCountersAreGrowingTotals_data();
    void boilerCountersAreGrowingTotals();
    void everyEntityHasWhatHomeAssistantNeeds();
    void commandEntities();
    void modeEntities_data();
    void modeEntities();
    void topicsAndIdentifiers();
    void readableNames_data();
    void readableNames();

private:
    static mqttDiscovery builder();
    static QJsonObject parse(const mqttDiscovery::message &m);
};

mqttDiscovery tst_mqttDiscovery::builder()
{
    // The third string holds a dot, which the tests expect as an underscore in topics and in
    // unique_id: hestavar-boiler.room becomes hestavar-boiler_room. The second keeps its slash,
    // since it is a topic prefix and the state topics begin with it unchanged.
    return mqttDiscovery({ QStringLiteral("homeassistant"), QStringLiteral("hestavar/boiler-room"),
        QStringLiteral("hestavar-boiler.room"), QStringLiteral("Hestavar boiler room"), QStringLiteral("1.0.1") });
}

QJsonObject tst_mqttDiscovery::parse(const mqttDiscovery::message &m)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(m.payload, &error);
    // A payload that is no JSON object only causes a warning here. The object returned is then
    // empty, so its fields read as empty strings and the caller's comparison with a non-empty text
    // fails.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qWarning("not a JSON object: %s", m.payload.constData());
    return doc.object();
}

// A row gives a key and a value and what the entity for them must be. The value's type matters as
// well as the key: a bool is expected to give a binary_sensor, a number or a text a sensor. A
// class or unit missing from the payload reads as an empty string.
void tst_mqttDiscovery::entityForKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("deviceClass");
    QTest::addColumn<QString>("unit");

    QTest::newRow("pipe temperature") << "flowtemperature" << QVariant(41.5) << "sensor"
                                      << "temperature"
                                      << "°C";
    QTest::newRow("processor temperature") << "CoreTemp" << QVariant(48.3) << "sensor"
                                           << "temperature"
                                           << "°C";
    QTest::newRow("system pressure (card, float)") << "card1Pressure1" << QVariant(1.4f) << "sensor"
                                                   << "pressure"
                                                   << "bar";
    QTest::newRow("air pressure") << "SysPressure" << QVariant(1013.2) << "sensor"
                                  << "pressure"
                                  << "hPa";
    QTest::newRow("flow") << "card1Flowrate2" << QVariant(6.0f) << "sensor"
                          << "volume_flow_rate"
                          << "L/min";
    QTest::newRow("load current") << "card1Current1" << QVariant(0.42f) << "sensor"
                                  << "current"
                                  << "A";
    QTest::newRow("humidity") << "SysHumidity" << QVariant(45.0) << "sensor"
                              << "humidity"
                              << "%";
    QTest::newRow("memory") << "procMem" << QVariant(30512) << "sensor"
                            << "data_size"
                            << "kB";
    QTest::newRow("processor load") << "cpu" << QVariant(3.5) << "sensor"
                                    << ""
                                    << "%";
    QTest::newRow("free disk") << "rootFree" << QVariant(71.0) << "sensor"
                               << ""
                               << "%";
    QTest::newRow("heat output") << "power" << QVariant(4.19f) << "sensor"
                                 << "power"
                                 << "kW";
    QTest::newRow("flow-return difference") << "deltaT" << QVariant(10.0f) << "sensor"
                                            << ""
                                            << "K";
    QTest::newRow("other number") << "card1Prs1State" << QVariant(4) << "sensor"
                                  << ""
                                  << "";
    QTest::newRow("text") << "alarmText" << QVariant(QStringLiteral("Low pressure")) << "sensor"
                          << ""
                          << "";
    QTest::newRow("pump relay") << "card1Power1Control" << QVariant(true) << "binary_sensor"
                                << "running"
                                << "";
    QTest::newRow("thermostat") << "thermostatPower1Sense" << QVariant(false) << "binary_sensor"
                                << "heat"
                                << "";
    QTest::newRow("boiler demand") << "card1Power2Demand" << QVariant(false) << "binary_sensor"
                                   << "heat"
                                   << "";
    QTest::newRow("card link") << "card1Online" << QVariant(true) << "binary_sensor"
                               << "connectivity"
                               << "";
    // The bool counts before the ending does: alarmLowPressure ends in Pressure like SysPressure,
    // yet it is expected as a problem and not as a pressure in hPa.
    QTest::newRow("alarm") << "alarmLowPressure" << QVariant(true) << "binary_sensor"
                           << "problem"
                           << "";
    QTest::newRow("timer") << "heatTimerOn" << QVariant(true) << "binary_sensor"
                           << ""
                           << "";
    // The edges of the names: a number where one is needed, or not allowed,
    // letter case, and names that only contain an ending.
    QTest::newRow("flow without rate or number") << "RETURNFLOW" << QVariant(3.0) << "sensor"
                                                 << "volume_flow_rate"
                                                 << "L/min";
    // tankTemp2 differs from CoreTemp above by its final number, and that is enough to lose the
    // temperature class. A flow is looser: RETURNFLOW and card1Flowrate2 both count as flows.
    QTest::newRow("temperature with a number") << "tankTemp2" << QVariant(50.0) << "sensor"
                                               << ""
                                               << "";
    QTest::newRow("power with a number") << "power2" << QVariant(1.0) << "sensor"
                                         << ""
                                         << "";
    QTest::newRow("heat output in capitals") << "POWER" << QVariant(1.0) << "sensor"
                                             << ""
                                             << "";
    QTest::newRow("relay without its number") << "card1PowerControl" << QVariant(true) << "binary_sensor"
                                              << ""
                                              << "";
    // What stands between Power and Control must be a number: card1Power1Control is expected as
    // running, while card1PowerControl and card1Power1xControl are binary sensors without a class.
    QTest::newRow("relay with a letter in its number") << "card1Power1xControl" << QVariant(true) << "binary_sensor"
                                                       << ""
                                                       << "";
    QTest::newRow("fault") << "burnerFault" << QVariant(false) << "binary_sensor"
                           << "problem"
                           << "";
    // The capital marks the start of a word: burnerFault is a problem, burnerfault is not, so a
    // key that merely ends in the same letters is not taken for one.
    QTest::newRow("fault in small letters") << "burnerfault" << QVariant(false) << "binary_sensor"
                                            << ""
                                            << "";
}

void tst_mqttDiscovery::entityForKey()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, component);
    QFETCH(QString, deviceClass);
    QFETCH(QString, unit);

    const mqttDiscovery::message m = builder().forKey(key, value);
    // Both placeholders are filled in one call, so a percent sign in a key could not be taken for
    // a placeholder. For the key cpu the topic is
    // homeassistant/sensor/hestavar-boiler_room/cpu/config.
    QCOMPARE(m.topic, QStringLiteral("homeassistant/%1/hestavar-boiler_room/%2/config").arg(component, key));
    const QJsonObject config = parse(m);
    QCOMPARE(config.value(QStringLiteral("state_topic")).toString(), QStringLiteral("hestavar/boiler-room/") + key);
    QCOMPARE(config.value(QStringLiteral("device_class")).toString(), deviceClass);
    QCOMPARE(config.value(QStringLiteral("unit_of_measurement")).toString(), unit);
    // These texts must equal what the sampler publishes for a bool, ON and OFF in its valueText(),
    // or Home Assistant could not read the state.
    if (component == QLatin1String("binary_sensor")) {
        QCOMPARE(config.value(QStringLiteral("payload_on")).toString(), QStringLiteral("ON"));
        QCOMPARE(config.value(QStringLiteral("payload_off")).toString(), QStringLiteral("OFF"));
    }
    // Home Assistant keeps a history of numbers only for measurements.
    QCOMPARE(config.contains(QStringLiteral("state_class")),
        value.type() != QVariant::Bool && value.type() != QVariant::String);
}

void tst_mqttDiscovery::boilerCountersAreGrowingTotals_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("deviceClass");
    QTest::addColumn<QString>("unit");
    QTest::newRow("energy total") << "boilerEnergyTotal"
                                  << "energy"
                                  << "kWh";
    QTest::newRow("energy today") << "boilerEnergyToday"
                                  << "energy"
                                  << "kWh";
    QTest::newRow("hours total") << "boilerHoursTotal"
                                 << "duration"
                                 << "h";
    QTest::newRow("hours today") << "boilerHoursToday"
                                 << "duration"
                                 << "h";
    QTest::newRow("starts today") << "boilerStartsToday"
                                  << ""
                                  << "";
}

// The energy dashboard takes only an energy sensor in kWh that is a growing total.
void tst_mqttDiscovery::boilerCountersAreGrowingTotals()
{
    QFETCH(QString, key);
    QFETCH(QString, deviceClass);
    QFETCH(QString, unit);
    // The same 12.5 is used for each row, so the differences in class and unit come from the key
    // alone.
    const QJsonObject config = parse(builder().forKey(key, 12.5));
    QCOMPARE(config.value(QStringLiteral("state_class")).toString(), QStringLiteral("total_increasing"));
    QCOMPARE(config.value(QStringLiteral("device_class")).toString(), deviceClass);
    QCOMPARE(config.value(QStringLiteral("unit_of_measurement")).toString(), unit);
}

void tst_mqttDiscovery::everyEntityHasWhatHomeAssistantNeeds()
{
    const mqttDiscovery d = builder();
    QList<mqttDiscovery::message> all = d.commandEntities();
    all << d.forKey(QStringLiteral("flowtemperature"), 40.0) << d.forKey(QStringLiteral("heatTimerOn"), true);
    // A set drops duplicates, so two entities with the same unique_id make it smaller than the
    // list, and the size comparison after the loop fails. Home Assistant does not take a second
    // entity with an id already in use.
    QSet<QString> ids;
    for (const mqttDiscovery::message &m : all) {
        const QJsonObject config = parse(m);
        QVERIFY2(!config.value(QStringLiteral("name")).toString().isEmpty(), m.payload.constData());
        const QString id = config.value(QStringLiteral("unique_id")).toString();
        QVERIFY2(id.startsWith(QLatin1String("hestavar-boiler_room_")), qPrintable(id));
        ids.insert(id);
        QCOMPARE(config.value(QStringLiteral("availability_topic")).toString(),
            QStringLiteral("hestavar/boiler-room/status"));
        QCOMPARE(config.value(QStringLiteral("payload_available")).toString(), QStringLiteral("online"));
        QCOMPARE(config.value(QStringLiteral("payload_not_available")).toString(), QStringLiteral("offline"));
        const QJsonObject device = config.value(QStringLiteral("device")).toObject();
        QCOMPARE(device.value(QStringLiteral("identifiers")).toArray(), QJsonArray { "hestavar-boiler_room" });
        QCOMPARE(device.value(QStringLiteral("name")).toString(), QStringLiteral("Hestavar boiler room"));
        QCOMPARE(device.value(QStringLiteral("model")).toString(), QStringLiteral("Hestavar"));
        QCOMPARE(device.value(QStringLiteral("sw_version")).toString(), QStringLiteral("1.0.1"));
    }
    QCOMPARE(ids.size(), all.size());
}

void tst_mqttDiscovery::commandEntities()
{
    // Keyed by topic, so the order in which the entities come does not matter. Two entities on one
    // topic would overwrite each other and show as a size below seven, the six buttons and the
    // switch, at the end.
    QMap<QString, QJsonObject> byTopic;
    for (const mqttDiscovery::message &m : builder().commandEntities())
        byTopic.insert(m.topic, parse(m));

    const QString root = QStringLiteral("homeassistant/%1/hestavar-boiler_room/%2/config");
    // A row gives the object part of the topic, the last level of the command topic and the
    // payload. The two services share a command topic and only the payload tells them apart:
    // Heating_Boost and Hot_Water_Boost both publish to cmd/boost, one with heating, the other
    // with water.
    const struct {
        const char *object;
        const char *command;
        const char *press;
    } buttons[] = { { "Heating_Boost", "boost", "heating" }, { "Hot_Water_Boost", "boost", "water" },
        { "Heating_Advance", "advance", "heating" }, { "Hot_Water_Advance", "advance", "water" },
        { "Heating_Boost_Cancel", "cancelboost", "heating" }, { "Hot_Water_Boost_Cancel", "cancelboost", "water" } };
    for (const auto &b : buttons) {
        const QJsonObject button = byTopic.value(root.arg(QStringLiteral("button"), QString::fromLatin1(b.object)));
        QCOMPARE(button.value(QStringLiteral("command_topic")).toString(),
            QStringLiteral("hestavar/boiler-room/cmd/") + QString::fromLatin1(b.command));
        QCOMPARE(button.value(QStringLiteral("payload_press")).toString(), QString::fromLatin1(b.press));
    }
    // Unlike the buttons, the switch has a state to show: it reads the ordinary state topic of the
    // key heatStatOverride and writes to cmd/override.
    const QJsonObject override = byTopic.value(root.arg(QStringLiteral("switch"), QStringLiteral("heatStatOverride")));
    QCOMPARE(override.value(QStringLiteral("command_topic")).toString(),
        QStringLiteral("hestavar/boiler-room/cmd/override"));
    QCOMPARE(override.value(QStringLiteral("state_topic")).toString(),
        QStringLiteral("hestavar/boiler-room/heatStatOverride"));
    QCOMPARE(override.value(QStringLiteral("payload_on")).toString(), QStringLiteral("ON"));
    QCOMPARE(byTopic.size(), 7);
}

void tst_mqttDiscovery::modeEntities_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("service"); // empty: no mode entities
    QTest::addColumn<QString>("untilKey");
    QTest::newRow("heating") << "heatMode"
                             << "heating"
                             << "heatHolidayUntil";
    QTest::newRow("hot water") << "waterMode"
                               << "water"
                               << "waterHolidayUntil";
    // Belongs to the modes but makes no entities by itself, as heatMode already brings the text
    // for this key along. The row after it is no mode key at all; isModeKey() is what tells these
    // two cases apart.
    QTest::newRow("a holiday's end alone") << "heatHolidayUntil"
                                           << ""
                                           << "";
    QTest::newRow("another key") << "heatTimerOn"
                                 << ""
                                 << "";
}

// A select per service sends what the screen's mode buttons do, on the one
// command topic; a text sets a holiday's end.
void tst_mqttDiscovery::modeEntities()
{
    QFETCH(QString, key);
    QFETCH(QString, service);
    QFETCH(QString, untilKey);
    const QList<mqttDiscovery::message> entities = builder().modeEntities(key);
    QCOMPARE(mqttDiscovery::isModeKey(key), key != QLatin1String("heatTimerOn"));
    if (service.isEmpty()) {
        QVERIFY(entities.isEmpty());
        return;
    }
    QCOMPARE(entities.size(), 2);
    const QString root = QStringLiteral("homeassistant/%1/hestavar-boiler_room/%2/config");
    QCOMPARE(entities.at(0).topic, root.arg(QStringLiteral("select"), key));
    const QJsonObject select = parse(entities.at(0));
    QCOMPARE(select.value(QStringLiteral("state_topic")).toString(), QStringLiteral("hestavar/boiler-room/") + key);
    QCOMPARE(select.value(QStringLiteral("command_topic")).toString(), QStringLiteral("hestavar/boiler-room/cmd/mode"));
    // Home Assistant puts the choice in place of value, so on for heating is sent as "heating on".
    // The service has to be in the payload because both services share cmd/mode.
    QCOMPARE(select.value(QStringLiteral("command_template")).toString(), service + QStringLiteral(" {{ value }}"));
    QCOMPARE(select.value(QStringLiteral("options")).toArray(),
        QJsonArray({ QStringLiteral("auto"), QStringLiteral("on"), QStringLiteral("off"), QStringLiteral("holiday") }));
    QCOMPARE(entities.at(1).topic, root.arg(QStringLiteral("text"), untilKey));
    const QJsonObject text = parse(entities.at(1));
    QCOMPARE(text.value(QStringLiteral("state_topic")).toString(), QStringLiteral("hestavar/boiler-room/") + untilKey);
    // A date entered as 2026-12-21T06:00 goes out as "heating holiday 2026-12-21T06:00", a payload
    // the sampler's command test expects to be accepted.
    QCOMPARE(
        text.value(QStringLiteral("command_template")).toString(), service + QStringLiteral(" holiday {{ value }}"));
    // The anchors make the pattern cover the whole text; a partial match would let
    // 2026-12-21T06:00Z through. The group keeps them around the entire pattern should it contain
    // alternatives: without it, ^a|b$ would anchor each half at one end only.
    const QRegularExpression pattern(
        QStringLiteral("^(?:") + text.value(QStringLiteral("pattern")).toString() + QStringLiteral(")$"));
    QVERIFY(pattern.isValid());
    for (const char *accepted : { "2026-12-21T06:00", "2026-12-21T06:00:30", "" })
        QVERIFY2(pattern.match(QLatin1String(accepted)).hasMatch(), accepted);
    for (const char *refused : { "2026-12-21", "Monday", "2026-12-21T06:00Z" })
        QVERIFY2(!pattern.match(QLatin1String(refused)).hasMatch(), refused);
    for (const QJsonObject &entity : { select, text })
        QVERIFY(entity.value(QStringLiteral("availability_topic")).toString().endsWith(QLatin1String("/status")));
}

void tst_mqttDiscovery::topicsAndIdentifiers()
{
    const mqttDiscovery d = builder();
    // A key cannot open topic levels or wildcards of its own.
    QCOMPARE(d.stateTopic(QStringLiteral("a/b+c#d")), QStringLiteral("hestavar/boiler-room/a_b_c_d"));
    // A refused character becomes one underscore: the space, the slash and the ä give three, so
    // "root Free/ä" turns into root_Free__.
    QCOMPARE(mqttDiscovery::identifier(QStringLiteral("root Free/ä")), QStringLiteral("root_Free__"));
    QCOMPARE(d.statusTopic(), QStringLiteral("homeassistant/status"));
    // The four bytes are one character beyond the 16-bit range, which QString holds as two units;
    // it must still give a single underscore. The literal is split because b is a hex digit and
    // would otherwise be read as part of the last escape.
    QCOMPARE(mqttDiscovery::identifier(QString::fromUtf8("a\xF0\x9F\x94\xA5"
                                                         "b")),
        QStringLiteral("a_b"));
    // The length is passed because the text would otherwise end at the NUL. Seven characters go
    // in, and the NUL comes out as an underscore.
    QCOMPARE(d.stateTopic(QString::fromLatin1("nul\0key", 7)), QStringLiteral("hestavar/boiler-room/nul_key"));
}

// A space goes in before a capital that follows a small letter or a digit: Prs1OK splits into Prs1
// and OK, while the K stays with its O. A digit opens no word, so card1 stays whole, and a leading
// capital gets no space in front.
void tst_mqttDiscovery::readableNames_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::newRow("relay") << "card1Power1Control"
                           << "card1 Power1 Control";
    QTest::newRow("capitals together") << "card1Prs1OK"
                                       << "card1 Prs1 OK";
    QTest::newRow("one word") << "cpu"
                              << "cpu";
    QTest::newRow("starts with a capital") << "SysHumidity"
                                           << "Sys Humidity";
}

void tst_mqttDiscovery::readableNames()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QCOMPARE(parse(builder().forKey(key, true)).value(QStringLiteral("name")).toString(), name);
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_mqttDiscovery)
#include "tst_mqttDiscovery.moc"
