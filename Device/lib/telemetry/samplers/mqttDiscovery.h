#ifndef MQTTDISCOVERY_H
#define MQTTDISCOVERY_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

// Builds the retained configuration messages by which Home Assistant finds the
// controller by itself: one entity per published store key (a sensor or a binary
// sensor, with device class and unit where the key names a known quantity), the
// four Boost and Advance buttons and the override switch, all grouped under one
// device record and following the availability topic.
class mqttDiscovery
{
public:
    struct settings {
        QString discoveryPrefix; // "homeassistant"
        QString topicPrefix; // where the values are published
        QString node; // the controller's identity among others on the same broker
        QString deviceName;
        QString version;
    };

    struct message {
        QString topic;
        QByteArray payload;
    };

    explicit mqttDiscovery(const settings &config);

    // The entity of a store key that holds `value`; its kind follows the value's
    // type (bool: binary sensor; anything else: sensor).
    message forKey(const QString &key, const QVariant &value) const;
    // The four buttons and the thermostat override switch.
    QList<message> commandEntities() const;
    // For a mode key ("heatMode", "waterMode", stored only where modes are
    // switched on): a select of the service's mode and a text for a holiday's
    // end, both sending P/cmd/mode. Empty for any other key.
    QList<message> modeEntities(const QString &key) const;
    // Whether a key is a mode or a holiday's end: with commands on they are
    // the mode entities' states, not sensors of their own.
    static bool isModeKey(const QString &key);

    // Where a store key's value is published; characters MQTT reserves become "_".
    QString stateTopic(const QString &key) const;
    QString availabilityTopic() const;
    QString commandTopic(const QString &name) const;
    // Home Assistant's own online/offline announcements.
    QString statusTopic() const;

    // Letters, digits, "_" and "-" only, as discovery topics and ids require.
    static QString identifier(const QString &text);

    static const QString overrideKey;

private:
    message entity(const QString &component, const QString &object, QJsonObject config) const;

    settings m_settings;
};

#endif
