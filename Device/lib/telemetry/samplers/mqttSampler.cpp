/*
 * Publishes the values of the data store to an MQTT broker as retained messages and passes
 * commands from the broker on as a signal. Store updates arrive in the thread that stores them,
 * are gathered in a pending table under a lock, and are then drained in the sampler's own thread,
 * where a filter decides what goes out now. The callbacks of libmosquitto run in the library's
 * network thread, and the connection, disconnection and message callbacks queue their work to the
 * sampler's thread. A connection makes the whole state go out again, so values collected while
 * offline need no special path. The client must be fully set up before its loop starts, and
 * shutdown says "offline" before it disconnects.
 */
#include "mqttSampler.h"

#include <QHostInfo>
#include <QThread>
#include <QTimer>

#include <charconv>
#include <cmath>
#include <cstring>

#include <fcntl.h>

#include "closeOnExec.h"
#include "configReport.h"
#include "datastore.h"
#include "debugComponent.h"
#include "mosquittoLibrary.h"
#include "mqttConnectionLog.h"
#include "mqttDiscovery.h"
#include "monotonicClock.h"
#include "mqttPublishFilter.h"
#include "outsideCommand.h"
#include "repeatedFailure.h"
#include "safeFile.h"
#include "xmlConfig.h"

namespace
{

const int defaultPort = 1883;
const int defaultKeepalive = 60;
// libmosquitto refuses a shorter keepalive.
const int minimumKeepalive = 5;
// In seconds, as the configuration gives it; start() turns it into the milliseconds the filter
// works with.
const int defaultRefreshSeconds = 300;
// Bounds of the library's wait between attempts, which grows from the first to the last while the
// broker stays away.
const int reconnectFirstSeconds = 1;
const int reconnectLastSeconds = 60;
// Handed over and not yet written; publishing resumes once half of them are gone.
const int maxUnsent = 2000;
// Messages queued to the sampler's thread and not yet handled; onMessage drops what arrives beyond
// this number.
const int maxIncoming = 64;
const qint64 maxPasswordFileBytes = 4096;
// Values go out without acknowledgement, while availability, discovery messages and subscriptions
// use level 1, where the receiver acknowledges.
const int qosValues = 0;
const int qosState = 1;

template <typename T> std::optional<QByteArray> shortestText(T number)
{
    // NaN and infinity have no text that a number sensor could read, so the value is not
    // published.
    if (!std::isfinite(number))
        return std::nullopt;
    // The longest shortest form of a double, such as -1.7976931348623157e+308, takes 24
    // characters, so the conversion cannot run out of room. No terminating zero is written; the
    // length comes from end.ptr.
    char text[64];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, number);
    return QByteArray(text, int(end.ptr - text));
}

// Only the word "true" counts, in upper or lower case and with spaces around it; "1" or "yes"
// reads as false.
bool isTrue(const QDomElement &e)
{
    return e.text().trimmed().toLower() == QLatin1String("true");
}

} // namespace

// Serves the empty m_client before openClient() runs; a unique_ptr does not call its deleter on a
// null pointer, so the null library is not used.
mqttSampler::clientDeleter::clientDeleter() : library(nullptr) { }

// The destroy function belongs to the library loaded at run time, so the deleter carries the
// pointer needed to reach it.
mqttSampler::clientDeleter::clientDeleter(const mosquittoLibrary *loaded) : library(loaded) { }

void mqttSampler::clientDeleter::operator()(mosquitto *client) const
{
    library->destroy(client);
}

// Sets the values that hold when the configuration leaves an element out. Client id and topic
// prefix both contain the host name, so that two controllers with different names do not share a
// session or overwrite each other's topics.
mqttSampler::mqttSampler(datastore *dataStore, QObject *parent)
    : sampler(dataStore, parent),
      m_host(QStringLiteral("127.0.0.1")),
      m_port(defaultPort),
      m_clientId(QStringLiteral("hestavar-") + QHostInfo::localHostName()),
      m_prefix(QStringLiteral("hestavar/") + QHostInfo::localHostName()),
      m_tls(false),
      m_keepalive(defaultKeepalive),
      m_refreshSeconds(defaultRefreshSeconds),
      m_commands(false),
      m_commandsOn(false),
      m_discoveryPrefix(QStringLiteral("homeassistant")),
      m_loopRunning(false),
      m_heldTimer(nullptr),
      m_connectionHeld(nullptr),
      m_publishFailure(std::make_unique<repeatedFailure>(debug.get())),
      m_incomingDropped(std::make_unique<repeatedFailure>(debug.get())),
      m_online(false),
      m_connected(false),
      m_publishedCount(0),
      m_unsent(0),
      m_waitingForRoom(false),
      m_incoming(0),
      m_drainScheduled(false)
{
    debug->configure(QStringLiteral("MQTT Sampler"), 303, -1);
}

// Does nothing more if the end of the thread has already run shutdown().
mqttSampler::~mqttSampler()
{
    shutdown();
}

// Reads the settings only; nothing connects before start(). A setting whose element is missing
// keeps its value from the constructor.
void mqttSampler::configureSampler(QDomElement xml)
{
    configReport::declareKeys(xml,
        { QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("clientid"), QStringLiteral("topic"),
            QStringLiteral("username"), QStringLiteral("passwordfile"), QStringLiteral("tls"), QStringLiteral("cafile"),
            QStringLiteral("keepalive"), QStringLiteral("refresh"), QStringLiteral("commands"),
            QStringLiteral("discoveryprefix") });
    const QString seconds = QStringLiteral("s");
    // Kept so that the warning after the loop can refer to the element itself; whether commands
    // may be on is known only once the username has been read too, in whatever order they stand.
    QDomElement commands;
    for (const QDomElement &child : xmlConfig::children(xml)) {
        const QString key = xmlConfig::tag(child);
        const QString text = child.text().trimmed();
        QString problem;
        if (key == QLatin1String("host")) {
            m_host = text;
        } else if (key == QLatin1String("port")) {
            const int port = xmlConfig::toInt(child);
            // 0 and 65536 are both refused, and m_port then keeps the value it had.
            if (port > 0 && port <= 65535)
                m_port = port;
            else
                problem = xmlConfig::refuse(
                    child, QStringLiteral("Invalid port \"%1\", using %2").arg(text).arg(defaultPort));
        } else if (key == QLatin1String("clientid")) {
            m_clientId = text;
        } else if (key == QLatin1String("topic")) {
            // A trailing "/" would give every topic an empty level.
            m_prefix = text.endsWith(QLatin1Char('/')) ? text.chopped(1) : text;
        } else if (key == QLatin1String("username")) {
            m_username = text;
        } else if (key == QLatin1String("passwordfile")) {
            m_passwordFile = text;
        } else if (key == QLatin1String("tls")) {
            m_tls = isTrue(child);
        } else if (key == QLatin1String("cafile")) {
            m_caFile = text;
        } else if (key == QLatin1String("keepalive")) {
            // Below the minimum the broker would drop a controller that is only busy.
            m_keepalive = qMax(minimumKeepalive, xmlConfig::readChecked(child, 1, defaultKeepalive, seconds, &problem));
        } else if (key == QLatin1String("refresh")) {
            m_refreshSeconds = xmlConfig::readChecked(child, 1, defaultRefreshSeconds, seconds, &problem);
        } else if (key == QLatin1String("commands")) {
            m_commands = isTrue(child);
            commands = child;
        } else if (key == QLatin1String("discoveryprefix")) {
            m_discoveryPrefix = text;
        }
        debug->logProblem(problem);
    }
    // Without a login the broker cannot tell who presses, so nobody may.
    m_commandsOn = m_commands && !m_username.isEmpty();
    if (m_commands && !m_commandsOn)
        debug->log(
            xmlConfig::refuse(commands,
                QStringLiteral("Commands are off: they need a username, so that the broker decides who may send them")),
            -1, debugMessage::warning);
}

// The payload for a value, or nothing when it has no usable text; flush() and announceAll() then
// skip the key, so it gets neither a message nor an entity.
std::optional<QByteArray> mqttSampler::valueText(const QVariant &value)
{
    // Compared as int because QVariant's own type enumeration has no entry for float.
    switch (int(value.type())) {
    case QMetaType::Bool:
        return value.toBool() ? QByteArrayLiteral("ON") : QByteArrayLiteral("OFF");
    case QMetaType::Double:
        return shortestText(value.toDouble());
    case QMetaType::Float:
        return shortestText(value.toFloat());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toString().toLatin1();
    default:
        if (!value.isValid() || !value.canConvert<QString>())
            return std::nullopt;
        return value.toString().toUtf8();
    }
}

// Builds the helpers first, then starts collecting store values, and opens the connection last. If
// the connection cannot be set up, values are still collected, but flush() sends nothing because
// m_online stays false.
void mqttSampler::start()
{
    m_discovery = std::make_unique<mqttDiscovery>(mqttDiscovery::settings { m_discoveryPrefix, m_prefix, m_clientId,
        QStringLiteral("Hestavar ") + m_clientId, QStringLiteral(HESTAVAR_VERSION) });
    // The sample period is the shortest time between two messages of one key; a negative one
    // becomes 0, which sends each change at once. The refresh is widened before multiplying, so a
    // large number of seconds cannot overflow an int: 300 s becomes 300000 ms.
    m_filter = std::make_unique<mqttPublishFilter>(qMax(0, samplePeriod), qint64(m_refreshSeconds) * 1000);
    m_heldTimer = new QTimer(this);
    m_heldTimer->setSingleShot(true);
    connect(m_heldTimer, &QTimer::timeout, this, &mqttSampler::publishDue);
    m_connection = std::make_unique<mqttConnectionLog>(debug.get(), m_host, m_port);
    m_connectionHeld = new QTimer(this);
    m_connectionHeld->setSingleShot(true);
    m_connectionHeld->setInterval(mqttConnectionLog::heldMs);
    connect(m_connectionHeld, &QTimer::timeout, this, [this]() { m_connection->held(); });
    // The broker is told "offline" before the thread ends, not left to the last will.
    connect(QThread::currentThread(), &QThread::finished, this, &mqttSampler::shutdown, Qt::DirectConnection);

    // An empty filter means that every key passes, see enqueue().
    m_keyFilter = QSet<QString>(subscribeList.cbegin(), subscribeList.cend());
    // The switch and the mode entities show the state of these keys, so they must pass even when
    // the list of subscribed keys does not name them.
    if (m_commandsOn) {
        m_keyFilter.insert(mqttDiscovery::overrideKey);
        for (const char *key : { "heatMode", "heatHolidayUntil", "waterMode", "waterHolidayUntil" })
            m_keyFilter.insert(QLatin1String(key));
    }
    // Without a list all keys are wanted; the keys inserted above would otherwise turn the empty
    // filter into one that lets only them through.
    if (subscribeList.isEmpty())
        m_keyFilter.clear();
    // The direct connection runs enqueue() in the storing thread. Connecting before the loop below
    // means that a key first stored while the loop runs still arrives by its signal.
    connect(store, &datastore::dataUpdated, this, &mqttSampler::enqueue, Qt::DirectConnection);
    // What was stored before the sampler started goes out with the first connection.
    for (const QString &key : store->getKeys()) {
        bool found = false;
        const datastoreElementType element = store->queryElement(key, &found);
        if (found)
            enqueue(element);
    }

    if (!openClient())
        return;
    // The network loop runs first: it then makes the connection itself and keeps
    // retrying it, also when the broker is not there at the first attempt.
    const int loop = m_library->loop_start(m_client.get());
    m_loopRunning = loop == MOSQ_ERR_SUCCESS;
    if (!m_loopRunning) {
        debug->log(QStringLiteral("MQTT network loop cannot start: %1; not connecting")
                       .arg(QString::fromUtf8(m_library->strerror(loop))),
            -1, debugMessage::warning);
        return;
    }
    debug->log(
        QStringLiteral("Connecting to MQTT broker %1 port %2, topics under %3").arg(m_host).arg(m_port).arg(m_prefix));
    // Returns without waiting for the broker; the outcome comes later through onConnect or
    // onDisconnect.
    const int code = m_library->connect_async(m_client.get(), m_host.toUtf8().constData(), m_port, m_keepalive);
    if (code != MOSQ_ERR_SUCCESS)
        m_connection->attemptFailed(QString::fromUtf8(m_library->strerror(code)));
}

// Prepares the client completely, as will, login and TLS settings have to be in place before
// connecting. On any failure it logs the reason and returns false, and start() then goes no
// further.
bool mqttSampler::openClient()
{
    QString error;
    m_library = mosquittoLibrary::get(&error);
    if (!m_library) {
        debug->log(
            QStringLiteral("MQTT library cannot be loaded: %1; not connecting").arg(error), -1, debugMessage::warning);
        return false;
    }
    QByteArray password;
    if (!m_passwordFile.isEmpty()) {
        if (!safeFile::read(m_passwordFile, maxPasswordFileBytes, &password, &error)) {
            debug->log(QStringLiteral("Password file %1 cannot be read: %2; not connecting").arg(m_passwordFile, error),
                -1, debugMessage::warning);
            return false;
        }
        // The first line is the password; an editor's final line feed is not part of it.
        const int end = password.indexOf('\n');
        // A file holding "abc" with a Windows line end is first cut to "abc" and a carriage
        // return, which the next step removes. Other spaces are kept, as they may belong to the
        // password.
        if (end >= 0)
            password.truncate(end);
        if (password.endsWith('\r'))
            password.chop(1);
    }

    const QList<int> before = closeOnExec::openDescriptors();
    // The "true" asks for a clean session: the broker keeps no subscriptions between connections,
    // which is why brokerConnected() subscribes anew. The last argument comes back as "self" in
    // the callbacks.
    m_client = std::unique_ptr<mosquitto, clientDeleter>(
        m_library->create(m_clientId.toUtf8().constData(), true, this), clientDeleter { m_library });
    // The client's socket pair, which wakes its network loop, is opened without close-on-exec.
    closeOnExec::markOpenedSince(before);
    if (!m_client) {
        debug->log(QStringLiteral("Cannot create the MQTT client \"%1\"; not connecting").arg(m_clientId), -1,
            debugMessage::warning);
        return false;
    }
    // From the start of the loop these run in the library's thread, so they must not touch what
    // belongs to the sampler's thread.
    m_library->connect_callback_set(m_client.get(), &mqttSampler::onConnect);
    m_library->disconnect_callback_set(m_client.get(), &mqttSampler::onDisconnect);
    m_library->message_callback_set(m_client.get(), &mqttSampler::onMessage);
    m_library->publish_callback_set(m_client.get(), &mqttSampler::onPublish);
    m_library->log_callback_set(m_client.get(), &mqttSampler::onLibraryLog);
    m_library->reconnect_delay_set(m_client.get(), reconnectFirstSeconds, reconnectLastSeconds, true);

    const QByteArray will = m_discovery->availabilityTopic().toUtf8();
    // The broker publishes this by itself when the connection breaks without a proper
    // disconnection. It is retained, so later subscribers see it too; 7 is the length of
    // "offline".
    int code = m_library->will_set(m_client.get(), will.constData(), 7, "offline", qosState, true);
    if (code == MOSQ_ERR_SUCCESS && !m_username.isEmpty())
        code = m_library->username_pw_set(
            m_client.get(), m_username.toUtf8().constData(), m_passwordFile.isEmpty() ? nullptr : password.constData());
    // libmosquitto keeps its own copy.
    std::memset(password.data(), 0, size_t(password.size()));
    // Covers both calls above: the login is only set when the will was accepted, so code holds the
    // first failure.
    if (code != MOSQ_ERR_SUCCESS) {
        debug->log(QStringLiteral("MQTT client settings refused: %1; not connecting")
                       .arg(QString::fromUtf8(m_library->strerror(code))),
            -1, debugMessage::warning);
        return false;
    }
    if (m_tls) {
        const QByteArray caFile = m_caFile.toUtf8();
        // Without a CA file the system's trusted authorities verify the broker.
        code = m_library->tls_set(m_client.get(), m_caFile.isEmpty() ? nullptr : caFile.constData(),
            m_caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (code != MOSQ_ERR_SUCCESS) {
            debug->log(QStringLiteral("TLS settings refused (cafile \"%1\"): %2; not connecting")
                           .arg(m_caFile, QString::fromUtf8(m_library->strerror(code))),
                -1, debugMessage::warning);
            return false;
        }
    }
    return true;
}

// Runs in whichever thread stores the value, so it only notes it and leaves the work to drain(). A
// key stored several times before drain() runs keeps just its last value.
void mqttSampler::enqueue(const datastoreElementType &element)
{
    // Read without the lock, which works because start() finishes the filter before it connects
    // the signal.
    if (!m_keyFilter.isEmpty() && !m_keyFilter.contains(element.key))
        return;
    QMutexLocker locker(&m_pendingLock);
    m_pending.insert(element.key, element.value);
    // One queued drain() is enough for any number of updates; without this check a poll of many
    // keys would queue one call per key.
    if (m_drainScheduled)
        return;
    m_drainScheduled = true;
    QMetaObject::invokeMethod(this, &mqttSampler::drain, Qt::QueuedConnection);
}

// Moves the pending values into the tables of the sampler's thread. The swap keeps the lock short,
// so storing threads do not wait while messages are published.
void mqttSampler::drain()
{
    QHash<QString, QVariant> batch;
    {
        QMutexLocker locker(&m_pendingLock);
        batch.swap(m_pending);
        // Cleared under the same lock as the swap: a value stored just afterwards schedules a new
        // drain() instead of lying in m_pending until some later update.
        m_drainScheduled = false;
    }
    // Done while offline too; m_current is the state that brokerConnected() sends out.
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
        m_current.insert(it.key(), it.value());
        m_dirty.insert(it.key());
    }
    flush();
}

// Publishes the keys marked as changed, with their value as it stands now. Keys not reached stay
// marked for the next call.
void mqttSampler::flush()
{
    if (!m_online)
        return;
    const qint64 now = monotonicClock::ms();
    auto it = m_dirty.begin();
    while (it != m_dirty.end()) {
        // A slow connection must not let the library's queue grow without end. publishSent()
        // resumes once the count is down to 1000, and a key that changed meanwhile goes out once,
        // with its latest value.
        if (m_unsent >= maxUnsent) {
            m_waitingForRoom = true;
            break;
        }
        // A copy, since erasing destroys the element the iterator points to.
        const QString key = *it;
        it = m_dirty.erase(it);
        const QVariant value = m_current.value(key);
        const std::optional<QByteArray> text = valueText(value);
        if (!text)
            continue;
        // Comes before the filter's decision, so the entity is described before its first value
        // and even when that value is held back.
        announce(key, value);
        if (m_filter->offer(key, *text, now))
            publish(m_discovery->stateTopic(key), *text, qosValues);
    }
    armHeldTimer(now);
}

// Sends the values the filter held back because their key changed too soon after its last message,
// then sets the timer for the next ones.
void mqttSampler::publishDue()
{
    if (!m_online)
        return;
    const qint64 now = monotonicClock::ms();
    for (const mqttPublishFilter::entry &due : m_filter->takeDue(now))
        publish(m_discovery->stateTopic(due.first), due.second, qosValues);
    armHeldTimer(now);
}

// Called after each round of offers or due values, as either can change which held value is due
// next. The timer takes an int, so a longer wait is capped and simply computed again when it
// fires.
void mqttSampler::armHeldTimer(qint64 now)
{
    const qint64 in = m_filter->nextDueIn(now);
    if (in < 0)
        m_heldTimer->stop();
    else
        m_heldTimer->start(int(qMin<qint64>(in, std::numeric_limits<int>::max())));
}

// Hands a message to the library, always retained, so that a later subscriber gets the last value
// at once. Success means accepted for sending, not delivered; onPublish lowers the count of unsent
// messages again.
bool mqttSampler::publish(const QString &topic, const QByteArray &payload, int qos)
{
    const QByteArray name = topic.toUtf8();
    const int code
        = m_library->publish(m_client.get(), nullptr, name.constData(), payload.size(), payload.constData(), qos, true);
    if (code != MOSQ_ERR_SUCCESS) {
        const QString reason = QString::fromUtf8(m_library->strerror(code));
        m_publishFailure->failed(QStringLiteral("Publishing failed: ") + reason,
            QStringLiteral("Publishing %1 failed: %2").arg(topic, reason), 1);
        return false;
    }
    m_publishFailure->succeeded();
    ++m_unsent;
    ++m_publishedCount;
    return true;
}

// Sends the discovery message of a key once; announceAll() empties the set when it has to be
// repeated. The first value seen decides the kind of entity.
void mqttSampler::announce(const QString &key, const QVariant &value)
{
    // With commands on, the override is the switch and the modes are selects,
    // not second read-only entities.
    if (m_announced.contains(key) || (m_commandsOn && key == mqttDiscovery::overrideKey))
        return;
    if (m_commandsOn && mqttDiscovery::isModeKey(key)) {
        // Marked even if modeEntities() returns nothing, as it does for the end of a holiday,
        // whose text entity comes with the mode key.
        m_announced.insert(key);
        for (const mqttDiscovery::message &config : m_discovery->modeEntities(key))
            publish(config.topic, config.payload, qosState);
        return;
    }
    m_announced.insert(key);
    const mqttDiscovery::message config = m_discovery->forKey(key, value);
    publish(config.topic, config.payload, qosState);
}

// Needed after each connection and whenever Home Assistant comes back. The set is emptied first,
// as announce() would otherwise skip the keys already in it.
void mqttSampler::announceAll()
{
    m_announced.clear();
    if (m_commandsOn) {
        for (const mqttDiscovery::message &config : m_discovery->commandEntities())
            publish(config.topic, config.payload, qosState);
    }
    for (auto it = m_current.cbegin(); it != m_current.cend(); ++it) {
        if (valueText(it.value()))
            announce(it.key(), it.value());
    }
}

// Runs in the sampler's thread for each answer of the broker; 0 means accepted. The order matters:
// counters are reset before the first publish, and discovery goes out before the values.
void mqttSampler::brokerConnected(int code)
{
    if (code != 0) {
        m_connection->refused(QString::fromUtf8(m_library->connack_string(code)));
        return;
    }
    m_connection->connected();
    m_connectionHeld->start();
    // Must be set before flush() below, which returns at once while it is false.
    m_online = true;
    m_connected = true;
    // Whatever was queued on the lost connection is gone with it.
    m_unsent = 0;
    m_waitingForRoom = false;
    // Replaces the retained "offline" that the will or an earlier shutdown left on the topic.
    publish(m_discovery->availabilityTopic(), QByteArrayLiteral("online"), qosState);
    const QByteArray status = m_discovery->statusTopic().toUtf8();
    m_library->subscribe(m_client.get(), nullptr, status.constData(), qosState);
    if (m_commandsOn) {
        // The "+" stands for exactly one topic level, so one subscription covers the commands by
        // name.
        const QByteArray commands = m_discovery->commandTopic(QStringLiteral("+")).toUtf8();
        m_library->subscribe(m_client.get(), nullptr, commands.constData(), qosState);
    }
    announceAll();
    // The broker may have lost the retained values (a restart without persistence): send them all again.
    m_filter->clear();
    // Works together with the cleared filter: marking alone would not be enough, as the filter
    // turns down an unchanged value until its refresh is due.
    for (auto it = m_current.cbegin(); it != m_current.cend(); ++it)
        m_dirty.insert(it.key());
    flush();
}

// Also called when an attempt to connect fails; m_online tells the two apart. Code 0 is a
// disconnection this side asked for and is not reported as a loss.
void mqttSampler::brokerDisconnected(int code, const QString &reason)
{
    if (!m_online) {
        m_connection->attemptFailed(reason);
        return;
    }
    m_online = false;
    m_connected = false;
    // Values held back need no saving: the next connection clears the filter and sends m_current,
    // which has the latest ones.
    m_heldTimer->stop();
    m_connectionHeld->stop();
    if (code != 0)
        m_connection->lost(reason);
}

void mqttSampler::messageArrived(const QString &topic, const QByteArray &payload)
{
    // Balances the increment in onMessage and comes before any return; a message left uncounted
    // here would take up one of the 64 places for good.
    --m_incoming;
    if (topic == m_discovery->statusTopic()) {
        // Home Assistant restarted and forgot its entities.
        if (payload == "online" && m_online)
            announceAll();
        return;
    }
    // The command name is what follows the root: P/cmd/mode gives "mode".
    const QString commandRoot = m_discovery->commandTopic(QString());
    if (m_commandsOn && topic.startsWith(commandRoot))
        handleCommand(topic.mid(commandRoot.size()), payload);
}

// Checks and decodes a command but does not carry it out; whoever is connected to commandReceived
// does that. Unknown names and bad arguments end here with a warning.
void mqttSampler::handleCommand(const QString &name, const QByteArray &payload)
{
    const outsideCommand command = outsideCommand::fromText(name, QString::fromUtf8(payload));
    if (command.decoded == outsideCommand::unknownCommand) {
        // Cut to 64 characters, since the text comes from outside and could fill the log.
        debug->log(QStringLiteral("Unknown command \"%1\" ignored").arg(name.left(64)), -1, debugMessage::warning);
        return;
    }
    if (command.decoded == outsideCommand::badArgument) {
        debug->log(
            QStringLiteral("Command %1 ignored: bad payload \"%2\"").arg(name, QString::fromUtf8(payload.left(64))), -1,
            debugMessage::warning);
        return;
    }
    // Passes on the decoded argument rather than the raw payload.
    const QString argument = command.argumentText();
    debug->log(QStringLiteral("Command %1 %2 received").arg(name, argument));
    Q_EMIT commandReceived(name, argument);
}

// Checks again because the call was queued: a reconnection may have reset both values since. When
// several calls are queued, the first clears the flag and the others do nothing.
void mqttSampler::publishSent()
{
    if (m_waitingForRoom && m_unsent <= maxUnsent / 2) {
        m_waitingForRoom = false;
        flush();
    }
}

// Runs at the end of the thread or from the destructor, whichever comes first; the emptied
// m_client makes a second call return at once.
void mqttSampler::shutdown()
{
    if (!m_client)
        return;
    disconnect(store, &datastore::dataUpdated, this, &mqttSampler::enqueue);
    if (m_heldTimer)
        m_heldTimer->stop();
    if (m_connectionHeld)
        m_connectionHeld->stop();
    // Sent explicitly because the broker discards the will on a proper disconnection, which would
    // leave "online" retained.
    if (m_online)
        publish(m_discovery->availabilityTopic(), QByteArrayLiteral("offline"), qosState);
    m_online = false;
    m_connected = false;
    m_library->disconnect(m_client.get());
    // Waits for the network loop to send what is queued, the disconnection last.
    if (m_loopRunning)
        m_library->loop_stop(m_client.get(), false);
    m_loopRunning = false;
    // Only after the loop has stopped, as its thread uses the client and its callbacks until then.
    m_client.reset();
}

// Called in the library's thread, also for a refused connection. The queued call has the sampler
// as its context, so Qt drops it if the sampler is destroyed first.
void mqttSampler::onConnect(mosquitto *client, void *self, int code)
{
    auto *sampler = static_cast<mqttSampler *>(self);
    // The library opens its socket without close-on-exec; each reconnection opens a new one.
    const int fd = sampler->m_library->socket(client);
    // Programs started later would otherwise inherit the socket and keep it open. The existing
    // flags are read first so that only this one is added.
    if (fd >= 0)
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    QMetaObject::invokeMethod(sampler, [sampler, code]() { sampler->brokerConnected(code); }, Qt::QueuedConnection);
}

void mqttSampler::onDisconnect(mosquitto *, void *self, int code)
{
    auto *sampler = static_cast<mqttSampler *>(self);
    // Read here: for a system error the text comes from this thread's errno.
    const QString reason = QString::fromUtf8(sampler->m_library->strerror(code));
    QMetaObject::invokeMethod(
        sampler, [sampler, code, reason]() { sampler->brokerDisconnected(code, reason); }, Qt::QueuedConnection);
}

void mqttSampler::onLibraryLog(mosquitto *, void *self, int level, const char *text)
{
    // Only the library itself knows why a TLS handshake failed.
    if (!(level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)))
        return;
    static_cast<mqttSampler *>(self)->m_connection->libraryLine(QString::fromUtf8(text));
}

void mqttSampler::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *sampler = static_cast<mqttSampler *>(self);
    // A flood of messages is dropped here rather than queued without end.
    if (sampler->m_incoming >= maxIncoming) {
        sampler->m_incomingDropped->failed(
            QStringLiteral("Incoming MQTT message dropped: %1 are waiting").arg(maxIncoming), 1);
        return;
    }
    sampler->m_incomingDropped->succeeded();
    ++sampler->m_incoming;
    // Topic and payload are copied because the library frees the message once the callback
    // returns.
    const QString topic = QString::fromUtf8(message->topic);
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    QMetaObject::invokeMethod(
        sampler, [sampler, topic, payload]() { sampler->messageArrived(topic, payload); }, Qt::QueuedConnection);
}

void mqttSampler::onPublish(mosquitto *, void *self, int)
{
    auto *sampler = static_cast<mqttSampler *>(self);
    // The count goes down for every message sent, but the sampler's thread is woken only when
    // flush() has stopped for lack of room and half of it is free again.
    if (--sampler->m_unsent <= maxUnsent / 2 && sampler->m_waitingForRoom)
        QMetaObject::invokeMethod(sampler, &mqttSampler::publishSent, Qt::QueuedConnection);
}
