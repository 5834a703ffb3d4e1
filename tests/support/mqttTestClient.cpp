#include "mqttTestClient.h"

#include <QTest>
#include <QUuid>

#include <mosquitto.h>

mqttTestClient::mqttTestClient(quint16 port, const QString &user, const QString &password)
{
    mosquitto_lib_init();
    // Unique for each client, because a broker disconnects the older of two clients with the same
    // id.
    const QByteArray id = "test-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    m_client = mosquitto_new(id.constData(), true, this);
    // The callbacks are set before the network thread starts, so none of their events can be
    // missed.
    mosquitto_connect_callback_set(m_client, &mqttTestClient::onConnect);
    mosquitto_subscribe_callback_set(m_client, &mqttTestClient::onSubscribe);
    mosquitto_message_callback_set(m_client, &mqttTestClient::onMessage);
    if (!user.isEmpty())
        mosquitto_username_pw_set(m_client, user.toUtf8().constData(), password.toUtf8().constData());
    // Returns without waiting for the broker; the thread started next completes the connection,
    // and subscribe waits for it.
    mosquitto_connect_async(m_client, "127.0.0.1", port, 30);
    mosquitto_loop_start(m_client);
}

mqttTestClient::~mqttTestClient()
{
    // Disconnecting lets the network loop end, and loop_stop joins its thread. Only then can the
    // client be destroyed with no callback still running.
    mosquitto_disconnect(m_client);
    mosquitto_loop_stop(m_client, false);
    mosquitto_destroy(m_client);
}

bool mqttTestClient::subscribe(const QString &filter, int ms)
{
    if (!QTest::qWaitFor([this]() { return bool(m_connected); }, ms))
        return false;
    // Reset before the request is sent: the confirmation may arrive on the other thread at once,
    // and one from an earlier subscribe must not count.
    m_subscribed = false;
    mosquitto_subscribe(m_client, nullptr, filter.toUtf8().constData(), 1);
    return QTest::qWaitFor([this]() { return bool(m_subscribed); }, ms);
}

void mqttTestClient::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    mosquitto_publish(m_client, nullptr, topic.toUtf8().constData(), payload.size(), payload.constData(), 1, retain);
}

QList<QByteArray> mqttTestClient::received(const QString &topic) const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_messages.value(topic);
}

QByteArray mqttTestClient::last(const QString &topic) const
{
    // received takes m_lock itself and returns a copy; locking here as well would deadlock, as
    // std::mutex is not recursive.
    const QList<QByteArray> all = received(topic);
    return all.isEmpty() ? QByteArray() : all.last();
}

QStringList mqttTestClient::topics() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_order;
}

bool mqttTestClient::waitFor(const QString &topic, const QByteArray &payload, int ms) const
{
    return QTest::qWaitFor(
        [&]() {
            const QList<QByteArray> all = received(topic);
            // Only the newest message counts, so a value replaced between two polls goes
            // unnoticed.
            return !all.isEmpty() && all.last() == payload;
        },
        ms);
}

bool mqttTestClient::waitForCount(const QString &topic, int count, int ms) const
{
    return QTest::qWaitFor([&]() { return received(topic).size() >= count; }, ms);
}

void mqttTestClient::clear()
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_messages.clear();
    m_order.clear();
}

void mqttTestClient::onConnect(mosquitto *, void *self, int code)
{
    // A refused connection has a code other than 0 and leaves the flag false, so subscribe runs
    // into its timeout.
    static_cast<mqttTestClient *>(self)->m_connected = code == 0;
}

void mqttTestClient::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    static_cast<mqttTestClient *>(self)->m_subscribed = true;
}

void mqttTestClient::onMessage(mosquitto *, void *self, const struct mosquitto_message *message)
{
    auto *client = static_cast<mqttTestClient *>(self);
    const QString topic = QString::fromUtf8(message->topic);
    std::lock_guard<std::mutex> locker(client->m_lock);
    // Checked before the insertion below, so m_order lists each topic once, in order of first
    // arrival.
    if (!client->m_messages.contains(topic))
        client->m_order.append(topic);
    // The payload is copied because libmosquitto frees the message after the callback.
    client->m_messages[topic].append(QByteArray(static_cast<const char *>(message->payload), message->payloadlen));
}
