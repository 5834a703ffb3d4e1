#include "mqttDiscovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

const QString mqttDiscovery::overrideKey = QStringLiteral("heatStatOverride");

namespace
{

struct quantity {
    QRegularExpression keyPattern;
    QString deviceClass;
    QString unit;
};

// Numeric keys by their ending, as the instruments name them: the cards' pressures
// are in bar and their flows in l/min; the BME280's air pressure in hPa; the
// controller's own load and free disk space in percent, its memory in kB; the
// screen's heat output in kW and the flow-return difference in kelvin (a
// difference, so not a temperature Home Assistant would convert).
const QList<quantity> &quantities()
{
    static const QRegularExpression::PatternOption anyCase = QRegularExpression::CaseInsensitiveOption;
    static const QList<quantity> table {
        { QRegularExpression(QStringLiteral("temp(erature)?$"), anyCase), QStringLiteral("temperature"),
            QStringLiteral("°C") },
        { QRegularExpression(QStringLiteral("pressure\\d+$"), anyCase), QStringLiteral("pressure"),
            QStringLiteral("bar") },
        { QRegularExpression(QStringLiteral("pressure$"), anyCase), QStringLiteral("pressure"), QStringLiteral("hPa") },
        { QRegularExpression(QStringLiteral("flow(rate)?\\d*$"), anyCase), QStringLiteral("volume_flow_rate"),
            QStringLiteral("L/min") },
        { QRegularExpression(QStringLiteral("current\\d*$"), anyCase), QStringLiteral("current"), QStringLiteral("A") },
        { QRegularExpression(QStringLiteral("humidity$"), anyCase), QStringLiteral("humidity"), QStringLiteral("%") },
        { QRegularExpression(QStringLiteral("procmem$"), anyCase), QStringLiteral("data_size"), QStringLiteral("kB") },
        { QRegularExpression(QStringLiteral("cpu$"), anyCase), QString(), QStringLiteral("%") },
        { QRegularExpression(QStringLiteral("free$"), anyCase), QString(), QStringLiteral("%") },
        { QRegularExpression(QStringLiteral("^power$")), QStringLiteral("power"), QStringLiteral("kW") },
        { QRegularExpression(QStringLiteral("^deltaT$")), QString(), QStringLiteral("K") },
    };
    return table;
}

// Binary keys: relays that run the pump or the boiler, thermostat and demand inputs,
// a card's link, alarms and faults.
QString binaryClass(const QString &key)
{
    static const QRegularExpression running(QStringLiteral("Power\\d+Control$"));
    static const QRegularExpression heat(QStringLiteral("(Sense|Demand)$"));
    static const QRegularExpression problem(QStringLiteral("^alarm|(Fault|Low|High)$"));
    if (key.endsWith(QLatin1String("Online")))
        return QStringLiteral("connectivity");
    if (running.match(key).hasMatch())
        return QStringLiteral("running");
    if (heat.match(key).hasMatch())
        return QStringLiteral("heat");
    if (problem.match(key).hasMatch())
        return QStringLiteral("problem");
    return QString();
}

// "card1Power1Control" reads as "card1 Power1 Control".
QString readableName(const QString &key)
{
    static const QRegularExpression wordStart(QStringLiteral("(?<=[a-z0-9])(?=[A-Z])"));
    return QString(key).replace(wordStart, QStringLiteral(" "));
}

bool isNumber(const QVariant &value)
{
    switch (int(value.type())) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

mqttDiscovery::mqttDiscovery(const settings &config) : m_settings(config) { }

QString mqttDiscovery::identifier(const QString &text)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]"));
    return QString(text).replace(other, QStringLiteral("_"));
}

QString mqttDiscovery::stateTopic(const QString &key) const
{
    static const QRegularExpression reserved(QStringLiteral("[+#/\\x{0}]"));
    return m_settings.topicPrefix + QLatin1Char('/') + QString(key).replace(reserved, QStringLiteral("_"));
}

QString mqttDiscovery::availabilityTopic() const
{
    return m_settings.topicPrefix + QStringLiteral("/status");
}

QString mqttDiscovery::commandTopic(const QString &name) const
{
    return m_settings.topicPrefix + QStringLiteral("/cmd/") + name;
}

QString mqttDiscovery::statusTopic() const
{
    return m_settings.discoveryPrefix + QStringLiteral("/status");
}

mqttDiscovery::message mqttDiscovery::entity(const QString &component, const QString &object, QJsonObject config) const
{
    const QString node = identifier(m_settings.node);
    const QString objectId = identifier(object);
    config.insert(QStringLiteral("unique_id"), node + QLatin1Char('_') + objectId);
    config.insert(QStringLiteral("availability_topic"), availabilityTopic());
    config.insert(QStringLiteral("payload_available"), QStringLiteral("online"));
    config.insert(QStringLiteral("payload_not_available"), QStringLiteral("offline"));
    config.insert(QStringLiteral("device"),
        QJsonObject { { QStringLiteral("identifiers"), QJsonArray { node } },
            { QStringLiteral("name"), m_settings.deviceName }, { QStringLiteral("model"), QStringLiteral("Hestavar") },
            { QStringLiteral("manufacturer"), QStringLiteral("Hestavar") },
            { QStringLiteral("sw_version"), m_settings.version } });
    return { m_settings.discoveryPrefix + QLatin1Char('/') + component + QLatin1Char('/') + node + QLatin1Char('/')
            + objectId + QStringLiteral("/config"),
        QJsonDocument(config).toJson(QJsonDocument::Compact) };
}

mqttDiscovery::message mqttDiscovery::forKey(const QString &key, const QVariant &value) const
{
    QJsonObject config { { QStringLiteral("name"), readableName(key) },
        { QStringLiteral("state_topic"), stateTopic(key) } };
    if (value.type() == QVariant::Bool) {
        config.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
        config.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
        const QString deviceClass = binaryClass(key);
        if (!deviceClass.isEmpty())
            config.insert(QStringLiteral("device_class"), deviceClass);
        return entity(QStringLiteral("binary_sensor"), key, config);
    }
    if (isNumber(value)) {
        config.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        for (const quantity &q : quantities()) {
            if (!q.keyPattern.match(key).hasMatch())
                continue;
            if (!q.deviceClass.isEmpty())
                config.insert(QStringLiteral("device_class"), q.deviceClass);
            config.insert(QStringLiteral("unit_of_measurement"), q.unit);
            break;
        }
    }
    return entity(QStringLiteral("sensor"), key, config);
}

QList<mqttDiscovery::message> mqttDiscovery::commandEntities() const
{
    struct button {
        const char *name;
        const char *command;
        const char *service;
    };
    static const button buttons[] = {
        { "Heating Boost", "boost", "heating" },
        { "Hot Water Boost", "boost", "water" },
        { "Heating Advance", "advance", "heating" },
        { "Hot Water Advance", "advance", "water" },
    };
    QList<message> all;
    for (const button &b : buttons) {
        const QString name = QString::fromLatin1(b.name);
        all.append(entity(QStringLiteral("button"), name,
            QJsonObject { { QStringLiteral("name"), name },
                { QStringLiteral("command_topic"), commandTopic(QString::fromLatin1(b.command)) },
                { QStringLiteral("payload_press"), QString::fromLatin1(b.service) } }));
    }
    all.append(entity(QStringLiteral("switch"), overrideKey,
        QJsonObject { { QStringLiteral("name"), QStringLiteral("Thermostat Override") },
            { QStringLiteral("command_topic"), commandTopic(QStringLiteral("override")) },
            { QStringLiteral("state_topic"), stateTopic(overrideKey) },
            { QStringLiteral("payload_on"), QStringLiteral("ON") },
            { QStringLiteral("payload_off"), QStringLiteral("OFF") } }));
    return all;
}
