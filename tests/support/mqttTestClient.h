#ifndef MQTTTESTCLIENT_H
#define MQTTTESTCLIENT_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

struct mosquitto;

// An MQTT client for tests on libmosquitto's own network thread: it records every
// message of the topics it subscribes to, so a test can wait for a value.
class mqttTestClient
{
public:
    explicit mqttTestClient(quint16 port, const QString &user = QString(), const QString &password = QString());
    ~mqttTestClient();

    // Connects to 127.0.0.1 and subscribes to `filter`; true once the broker confirmed both.
    bool subscribe(const QString &filter, int ms = 10000);
    void publish(const QString &topic, const QByteArray &payload, bool retain = false);

    QList<QByteArray> received(const QString &topic) const;
    QByteArray last(const QString &topic) const;
    QStringList topics() const;
    // Waits, processing events, until `topic` last carried `payload`.
    bool waitFor(const QString &topic, const QByteArray &payload, int ms = 10000) const;
    // Waits until `topic` has carried at least `count` messages.
    bool waitForCount(const QString &topic, int count, int ms = 10000) const;
    void clear();

private:
    static void onConnect(mosquitto *client, void *self, int code);
    static void onSubscribe(mosquitto *client, void *self, int mid, int count, const int *granted);
    static void onMessage(mosquitto *client, void *self, const struct mosquitto_message *message);

    mosquitto *m_client;
    std::atomic<bool> m_connected { false };
    std::atomic<bool> m_subscribed { false };
    mutable std::mutex m_lock;
    QHash<QString, QList<QByteArray>> m_messages;
    QStringList m_order;
};

#endif
