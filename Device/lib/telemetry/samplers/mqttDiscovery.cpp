#include "mqttDiscovery.h"

#include <QJsonArray>
#include <QJsonDocument>

const QString mqttDiscovery::overrideKey = QStringLiteral("heatStatOverride");

namespace
{

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isLower(QChar c)
{
    return c >= QLatin1Char('a') && c <= QLatin1Char('z');
}

bool isUpper(QChar c)
{
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
}

// `key` without the run of digits it ends with; `digits` tells how many there
// were. A view into `key`, which must outlive it.
QStringView withoutNumber(QStringView key, int *digits)
{
    int end = key.size();
    while (end > 0 && isDigit(key.at(end - 1)))
        --end;
    *digits = key.size() - end;
    return key.left(end);
}

// Names are matched in code rather than by patterns: a pattern engine would
// be compiled and kept in memory for a dozen fixed endings.
struct quantity {
    enum number { noNumber, optionalNumber, requiredNumber };
    // The key ends with one of these, in any letter case, then maybe a number;
    // or, with `wholeKey`, is exactly the one given.
    QStringList endings;
    number digits;
    bool wholeKey;
    QString deviceClass;
    QString unit;
    QString stateClass = QStringLiteral("measurement");

    bool matches(const QString &key) const
    {
        if (wholeKey)
            return key == endings.first();
        int count = 0;
        const QStringView name = digits == noNumber ? QStringView(key) : withoutNumber(key, &count);
        if (digits == requiredNumber && count == 0)
            return false;
        for (const QString &ending : endings) {
            if (name.endsWith(ending, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }
};

// Numeric keys by their ending, as the instruments name them: the cards' pressures
// are in bar and their flows in l/min; the BME280's air pressure in hPa; the
// controller's own load and free disk space in percent, its memory in kB; the
// screen's heat output in kW and the flow-return difference in kelvin (a
// difference, so not a temperature Home Assistant would convert). The boiler's
// counters only grow, but for the day's figures at midnight: Home Assistant's
// energy dashboard takes such a total, and a fall as the start of a new cycle.
const QList<quantity> &quantities()
{
    const QString growing = QStringLiteral("total_increasing");
    static const QList<quantity> table {
        { { QStringLiteral("boilerEnergyTotal") }, quantity::noNumber, true, QStringLiteral("energy"),
            QStringLiteral("kWh"), growing },
        { { QStringLiteral("boilerEnergyToday") }, quantity::noNumber, true, QStringLiteral("energy"),
            QStringLiteral("kWh"), growing },
        { { QStringLiteral("boilerHoursTotal") }, quantity::noNumber, true, QStringLiteral("duration"),
            QStringLiteral("h"), growing },
        { { QStringLiteral("boilerHoursToday") }, quantity::noNumber, true, QStringLiteral("duration"),
            QStringLiteral("h"), growing },
        { { QStringLiteral("boilerStartsToday") }, quantity::noNumber, true, QString(), QString(), growing },
        { { QStringLiteral("temp"), QStringLiteral("temperature") }, quantity::noNumber, false,
            QStringLiteral("temperature"), QStringLiteral("°C") },
        { { QStringLiteral("pressure") }, quantity::requiredNumber, false, QStringLiteral("pressure"),
            QStringLiteral("bar") },
        { { QStringLiteral("pressure") }, quantity::noNumber, false, QStringLiteral("pressure"),
            QStringLiteral("hPa") },
        { { QStringLiteral("flow"), QStringLiteral("flowrate") }, quantity::optionalNumber, false,
            QStringLiteral("volume_flow_rate"), QStringLiteral("L/min") },
        { { QStringLiteral("current") }, quantity::optionalNumber, false, QStringLiteral("current"),
            QStringLiteral("A") },
        { { QStringLiteral("humidity") }, quantity::noNumber, false, QStringLiteral("humidity"), QStringLiteral("%") },
        { { QStringLiteral("procmem") }, quantity::noNumber, false, QStringLiteral("data_size"), QStringLiteral("kB") },
        { { QStringLiteral("cpu") }, quantity::noNumber, false, QString(), QStringLiteral("%") },
        { { QStringLiteral("free") }, quantity::noNumber, false, QString(), QStringLiteral("%") },
        { { QStringLiteral("power") }, quantity::noNumber, true, QStringLiteral("power"), QStringLiteral("kW") },
        { { QStringLiteral("deltaT") }, quantity::noNumber, true, QString(), QStringLiteral("K") },
    };
    return table;
}

// "card1Power2Control": a relay's state as its card reports it.
bool isRelayState(const QString &key)
{
    static const QLatin1String control("Control");
    if (!key.endsWith(control))
        return false;
    int digits = 0;
    const QStringView name = withoutNumber(QStringView(key).left(key.size() - control.size()), &digits);
    return digits > 0 && name.endsWith(QLatin1String("Power"));
}

// Binary keys: relays that run the pump or the boiler, thermostat and demand inputs,
// a card's link, alarms and faults.
QString binaryClass(const QString &key)
{
    if (key.endsWith(QLatin1String("Online")))
        return QStringLiteral("connectivity");
    if (isRelayState(key))
        return QStringLiteral("running");
    if (key.endsWith(QLatin1String("Sense")) || key.endsWith(QLatin1String("Demand")))
        return QStringLiteral("heat");
    if (key.startsWith(QLatin1String("alarm")) || key.endsWith(QLatin1String("Fault"))
        || key.endsWith(QLatin1String("Low")) || key.endsWith(QLatin1String("High")))
        return QStringLiteral("problem");
    return QString();
}

// "card1Power1Control" reads as "card1 Power1 Control": a word starts at a
// capital after a small letter or a digit.
QString readableName(const QString &key)
{
    QString name;
    name.reserve(key.size() + 4);
    for (int i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (i > 0 && isUpper(c) && (isLower(key.at(i - 1)) || isDigit(key.at(i - 1))))
            name.append(QLatin1Char(' '));
        name.append(c);
    }
    return name;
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
    QString id;
    id.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isLower(c) || isUpper(c) || isDigit(c) || c == QLatin1Char('_') || c == QLatin1Char('-')) {
            id.append(c);
            continue;
        }
        // One character outside the plane of 16-bit code units is one replacement.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        id.append(QLatin1Char('_'));
    }
    return id;
}

QString mqttDiscovery::stateTopic(const QString &key) const
{
    // A key cannot open topic levels or wildcards of its own.
    QString level(key);
    for (QChar &c : level) {
        if (c == QLatin1Char('+') || c == QLatin1Char('#') || c == QLatin1Char('/') || c.unicode() == 0)
            c = QLatin1Char('_');
    }
    return m_settings.topicPrefix + QLatin1Char('/') + level;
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
        QString stateClass = QStringLiteral("measurement");
        for (const quantity &q : quantities()) {
            if (!q.matches(key))
                continue;
            if (!q.deviceClass.isEmpty())
                config.insert(QStringLiteral("device_class"), q.deviceClass);
            if (!q.unit.isEmpty())
                config.insert(QStringLiteral("unit_of_measurement"), q.unit);
            stateClass = q.stateClass;
            break;
        }
        config.insert(QStringLiteral("state_class"), stateClass);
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
        { "Heating Boost Cancel", "cancelboost", "heating" },
        { "Hot Water Boost Cancel", "cancelboost", "water" },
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

namespace
{

struct modeService {
    const char *modeKey;
    const char *untilKey;
    const char *service;
    const char *title;
};

const modeService modeServices[] = {
    { "heatMode", "heatHolidayUntil", "heating", "Heating" },
    { "waterMode", "waterHolidayUntil", "water", "Hot Water" },
};

} // namespace

bool mqttDiscovery::isModeKey(const QString &key)
{
    for (const modeService &m : modeServices) {
        if (key == QLatin1String(m.modeKey) || key == QLatin1String(m.untilKey))
            return true;
    }
    return false;
}

QList<mqttDiscovery::message> mqttDiscovery::modeEntities(const QString &key) const
{
    for (const modeService &m : modeServices) {
        if (key != QLatin1String(m.modeKey))
            continue;
        const QString service = QLatin1String(m.service);
        const QString title = QLatin1String(m.title);
        const QString command = commandTopic(QStringLiteral("mode"));
        // A holiday needs its end: picked from the select it is refused with the
        // reason in the log, so the end is set through the text below.
        return {
            entity(QStringLiteral("select"), key,
                QJsonObject { { QStringLiteral("name"), title + QStringLiteral(" Mode") },
                    { QStringLiteral("state_topic"), stateTopic(key) }, { QStringLiteral("command_topic"), command },
                    { QStringLiteral("command_template"), service + QStringLiteral(" {{ value }}") },
                    { QStringLiteral("options"),
                        QJsonArray { QStringLiteral("auto"), QStringLiteral("on"), QStringLiteral("off"),
                            QStringLiteral("holiday") } } }),
            entity(QStringLiteral("text"), QLatin1String(m.untilKey),
                QJsonObject { { QStringLiteral("name"), title + QStringLiteral(" Holiday Until") },
                    { QStringLiteral("state_topic"), stateTopic(QLatin1String(m.untilKey)) },
                    { QStringLiteral("command_topic"), command },
                    { QStringLiteral("command_template"), service + QStringLiteral(" holiday {{ value }}") },
                    { QStringLiteral("pattern"), QStringLiteral("(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d(:\\d\\d)?)?") } })
        };
    }
    return {};
}
