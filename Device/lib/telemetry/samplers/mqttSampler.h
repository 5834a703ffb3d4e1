#ifndef MQTTSAMPLER_H
#define MQTTSAMPLER_H

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>
#include <optional>

#include "datastoreElementType.h"
#include "sampler.h"

struct mosquitto;
struct mosquitto_message;
class mosquittoLibrary;
class mqttConnectionLog;
class mqttDiscovery;
class mqttPublishFilter;
class repeatedFailure;
class QTimer;

// Publishes store values to an MQTT broker, one retained topic per key, announces
// the controller to Home Assistant and, when allowed, takes the householder's
// commands from it. The broker connection is libmosquitto's, with its network loop
// on a thread of libmosquitto's own; everything else runs on the sampler's thread.
// The store never waits for the network: each write only replaces the key's entry
// in a table of pending values (bounded by the number of keys) and, when none is
// on its way, posts one call to this thread.
class mqttSampler : public sampler
{
    Q_OBJECT
public:
    explicit mqttSampler(datastore *store, QObject *parent = nullptr);
    ~mqttSampler() override;

    void configureSampler(QDomElement xml) override;

    // A value as its topic carries it: numbers as plain text, bools as ON/OFF,
    // texts as UTF-8; nothing for a number that is not finite or a value without text.
    static std::optional<QByteArray> valueText(const QVariant &value);

    QString topicPrefix() const { return m_prefix; }
    QString clientId() const { return m_clientId; }
    bool commandsEnabled() const { return m_commandsOn; }
    bool isConnected() const { return m_connected; }
    // Messages handed to the broker connection since start.
    quint64 publishedCount() const { return m_publishedCount; }

Q_SIGNALS:
    // A command taken from the broker: "boost" or "advance" with "heating" or
    // "water", or "override" with "on" or "off". Emitted on the sampler's thread.
    void commandReceived(QString name, QString argument);

public Q_SLOTS:
    void start() override;

private:
    // Runs on whichever thread wrote the store.
    void enqueue(const datastoreElementType &element);
    void drain();
    void flush();
    void publishDue();
    void armHeldTimer(qint64 now);
    bool openClient();
    bool publish(const QString &topic, const QByteArray &payload, int qos);
    void announce(const QString &key, const QVariant &value);
    void announceAll();
    void brokerConnected(int code);
    void brokerDisconnected(int code, const QString &reason);
    void messageArrived(const QString &topic, const QByteArray &payload);
    void handleCommand(const QString &name, const QByteArray &payload);
    void publishSent();
    void shutdown();

    static void onConnect(mosquitto *client, void *self, int code);
    static void onDisconnect(mosquitto *client, void *self, int code);
    static void onMessage(mosquitto *client, void *self, const mosquitto_message *message);
    static void onPublish(mosquitto *client, void *self, int messageId);
    static void onLibraryLog(mosquitto *client, void *self, int level, const char *text);

    struct clientDeleter {
        clientDeleter();
        explicit clientDeleter(const mosquittoLibrary *loaded);
        void operator()(mosquitto *client) const;
        const mosquittoLibrary *library;
    };

    // Configuration.
    QString m_host;
    int m_port;
    QString m_clientId;
    QString m_prefix;
    QString m_username;
    QString m_passwordFile;
    bool m_tls;
    QString m_caFile;
    int m_keepalive;
    int m_refreshSeconds;
    bool m_commands;
    bool m_commandsOn;
    QString m_discoveryPrefix;

    const mosquittoLibrary *m_library = nullptr;
    std::unique_ptr<mosquitto, clientDeleter> m_client;
    bool m_loopRunning;
    std::unique_ptr<mqttDiscovery> m_discovery;
    std::unique_ptr<mqttPublishFilter> m_filter;
    QTimer *m_heldTimer;
    // Failures that repeat while their cause lasts: told once, then counted.
    std::unique_ptr<mqttConnectionLog> m_connection;
    QTimer *m_connectionHeld;
    std::unique_ptr<repeatedFailure> m_publishFailure;
    std::unique_ptr<repeatedFailure> m_incomingDropped;
    // The latest value of every key followed, and the keys not yet offered to the filter.
    QHash<QString, QVariant> m_current;
    QSet<QString> m_dirty;
    QSet<QString> m_announced;
    // Immutable once start() has connected the store.
    QSet<QString> m_keyFilter;
    bool m_online;
    std::atomic<bool> m_connected;
    std::atomic<quint64> m_publishedCount;
    // Handed to libmosquitto and not yet written: publishing pauses above a limit,
    // so a slow broker cannot make its queue grow without bound.
    std::atomic<int> m_unsent;
    std::atomic<bool> m_waitingForRoom;
    // Incoming messages posted to this thread and not yet handled.
    std::atomic<int> m_incoming;

    QMutex m_pendingLock;
    QHash<QString, QVariant> m_pending;
    bool m_drainScheduled;
};

#endif
