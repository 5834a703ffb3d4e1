/*
 * Runs mqttSampler against a mosquitto broker, with mqttTestClient as the other party on the
 * network. samplerRig keeps the sampler on a thread of its own: a test writes values to the rig's
 * store, the sampler publishes them and the client waits for them; commands go the other way, from
 * the client through the commandReceived signal into the rig's list. Since these parts run in
 * parallel, tests wait for a message or a log line before they compare, and show that something
 * did not happen by waiting for a later message. The value and configuration tests need neither
 * broker nor thread.
 */
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <memory>

#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"
#include "mosquittoBroker.h"
#include "mqttSampler.h"
#include "mqttTestClient.h"
#include "repeatedFailure.h"
#include "xmlElement.h"

namespace
{

const QString prefix = QStringLiteral("t/house");
// login() searches the log for the tail of this password, so a change here has to be made there
// too, or that search would look for the wrong text.
const QString secret = QStringLiteral("s3cret-Pa55");

// One sampler on a thread of its own, configured with the children given, pointed
// at the broker; the commands it emits are collected on the test's thread.
class samplerRig : public QObject
{
public:
    // The order matters. The log is attached before configure(), so messages about the
    // configuration are caught. The sampler is moved before the thread starts, and start() hangs
    // on the thread's started signal, so it runs on the sampler's thread and not on the test's.
    samplerRig(quint16 port, const QString &children)
    {
        sampler = std::make_unique<mqttSampler>(&store);
        sampler->debug->registerWithClient(&log);
        sampler->configure(xmlElement(QStringLiteral("<sampler type=\"mqtt\"><port>%1</port><clientid>rig</clientid>"
                                                     "<topic>%2</topic>%3</sampler>")
                .arg(port)
                .arg(prefix, children)));
        // With the rig as context the lambda runs on the test's thread, as a queued call, so the
        // list needs no lock. It also means that a command arrives only while the test handles
        // events, as QTest::qWait and qWaitFor do.
        connect(sampler.get(), &mqttSampler::commandReceived, this,
            [this](const QString &name, const QString &argument) { commands << name + QLatin1Char(' ') + argument; });
        sampler->moveToThread(&thread);
        connect(&thread, &QThread::started, sampler.get(), &mqttSampler::start);
        thread.start();
    }
    ~samplerRig() override { stop(); }
    // Ends the thread's event loop and gives it ten seconds to finish. A second call does no harm,
    // so a test may stop the rig early although the destructor calls this again. It has to come
    // before the members go, as a QThread must not be destroyed while it runs.
    void stop()
    {
        thread.quit();
        thread.wait(10000);
    }
    bool waitConnected() const
    {
        return QTest::qWaitFor([this]() { return sampler->isConnected(); }, 15000);
    }

    // Every line logged, for failure messages.
    QByteArray logText() const { return log.texts().join(QLatin1Char('|')).toUtf8(); }

    // Members are destroyed in reverse order, so the sampler goes before the log and the store it
    // was given pointers to. Keep both declared above it.
    datastore store;
    captureDebugClient log;
    std::unique_ptr<mqttSampler> sampler;
    QThread thread;
    QStringList commands;
};

// The sockets a program started now would find open: the plain way of starting
// one, without the controller's own child helper.
QSet<QString> socketsAChildInherits()
{
    QProcess child;
    // The shell lists its own descriptors through /proc, so this needs Linux. A descriptor marked
    // close-on-exec is gone by then; another socket shows up as a link that begins with "socket:".
    // Files and the pipes QProcess sets up are listed too, and the filter below drops them.
    child.start(QStringLiteral("sh"),
        { QStringLiteral("-c"), QStringLiteral("for f in /proc/$$/fd/*; do readlink \"$f\"; done") });
    if (!child.waitForFinished(10000))
        return { QStringLiteral("no answer from the child") };
    QSet<QString> sockets;
    for (const QString &target : QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (target.startsWith(QLatin1String("socket:")))
            sockets.insert(target);
    }
    return sockets;
}

QString topic(const QString &key)
{
    return prefix + QLatin1Char('/') + key;
}

} // namespace

class tst_mqttSampler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void valueText_data();
    void valueText();
    void configuration_data();
    void configuration();
    void valuesArriveRetainedAndUnchangedOnesAreNotRepeated();
    void keyFilterPublishesOnlyListedKeys();
    void periodHoldsFasterChangesAndSendsTheLatest();
    void unchangedValueRefreshed();
    void discoveryOnConnectAndWhenHomeAssistantReturns();
    void commands_data();
    void commands();
    void commandsNeedAUsername();
    void login_data();
    void login();
    void tls_data();
    void tls();
    void refusedLoginIsToldOnce();
    void brokerAbsentAtStartAndRestartedIsSurvived();
    void orderlyStopSaysOffline();
    void childInheritsNoMqttSocket();
    void stopWithoutBrokerDoesNotWait();
};

void tst_mqttSampler::initTestCase()
{
    // Queued signals between threads can carry only types known to Qt's meta type system. The
    // store is written on the test's thread while the sampler lives on another. Qt Test runs this
    // slot before the tests, so the type is registered before the first rig exists.
    qRegisterMetaType<datastoreElementType>("datastoreElementType");
}

// hasText is kept apart from text because no text and an empty text differ: an invalid value, or a
// number that is not finite, gives no result at all, while an empty string is a result with
// nothing in it.
void tst_mqttSampler::valueText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("true") << QVariant(true) << true << QByteArray("ON");
    QTest::newRow("false") << QVariant(false) << true << QByteArray("OFF");
    QTest::newRow("double") << QVariant(21.5) << true << QByteArray("21.5");
    QTest::newRow("double, shortest form") << QVariant(0.1) << true << QByteArray("0.1");
    // A float read as a double would carry digits the card never measured.
    QTest::newRow("float") << QVariant(1.2f) << true << QByteArray("1.2");
    QTest::newRow("negative int") << QVariant(-3) << true << QByteArray("-3");
    // The cast comes before the shift because an int is too narrow for it. 2 to the power 40 is
    // 1099511627776, which a detour through a 32-bit int would lose.
    QTest::newRow("64-bit") << QVariant(qint64(1) << 40) << true << QByteArray("1099511627776");
    QTest::newRow("text") << QVariant(QStringLiteral("Boost until 12:30 °")) << true
                          << QStringLiteral("Boost until 12:30 °").toUtf8();
    QTest::newRow("empty text") << QVariant(QString(QLatin1String(""))) << true << QByteArray();
    QTest::newRow("NaN") << QVariant(qQNaN()) << false << QByteArray();
    QTest::newRow("infinity") << QVariant(qInf()) << false << QByteArray();
    QTest::newRow("float NaN") << QVariant(std::numeric_limits<float>::quiet_NaN()) << false << QByteArray();
    QTest::newRow("invalid") << QVariant() << false << QByteArray();
}

void tst_mqttSampler::valueText()
{
    QFETCH(QVariant, value);
    QFETCH(bool, hasText);
    QFETCH(QByteArray, text);
    const std::optional<QByteArray> result = mqttSampler::valueText(value);
    QCOMPARE(result.has_value(), hasText);
    if (hasText)
        QCOMPARE(*result, text);
}

// A null topicPrefix stands for the default made from the host name, and an empty logged for no
// log line at all. A row's children are put into an otherwise empty sampler element.
void tst_mqttSampler::configuration_data()
{
    QTest::addColumn<QString>("children");
    QTest::addColumn<QString>("topicPrefix");
    QTest::addColumn<bool>("commands");
    QTest::addColumn<QString>("logged");

    QTest::newRow("defaults") << "" << QString() << false << "";
    QTest::newRow("prefix without its trailing slash") << "<topic>home/boiler/</topic>"
                                                       << "home/boiler" << false << "";
    // TRUE in capitals is accepted. The next row asks for commands without a username: they stay
    // off, and a log line says why.
    QTest::newRow("commands with a username")
        << "<commands>TRUE</commands><username>hestavar</username>" << QString() << true << "";
    QTest::newRow("commands without a username")
        << "<commands>true</commands>" << QString() << false
        << "Commands are off: they need a username, so that the broker decides who may send them";
    // 70000 is above 65535, the highest port number, so the sampler falls back to 1883, the
    // standard MQTT port, and says so.
    QTest::newRow("bad port") << "<port>70000</port>" << QString() << false << "Invalid port \"70000\", using 1883";
}

void tst_mqttSampler::configuration()
{
    QFETCH(QString, children);
    QFETCH(QString, topicPrefix);
    QFETCH(bool, commands);
    QFETCH(QString, logged);

    datastore store;
    captureDebugClient log;
    // The sampler is configured but never started, so nothing connects. The log is attached first,
    // since configure() writes the lines compared below; the whole log is compared, so an extra
    // line fails a row as a missing one does.
    mqttSampler s(&store);
    s.debug->registerWithClient(&log);
    s.configure(xmlElement(QStringLiteral("<sampler type=\"mqtt\">%1</sampler>").arg(children)));
    QCOMPARE(s.topicPrefix(),
        topicPrefix.isNull() ? QStringLiteral("hestavar/") + QSysInfo::machineHostName() : topicPrefix);
    QCOMPARE(s.clientId(), QStringLiteral("hestavar-") + QSysInfo::machineHostName());
    QCOMPARE(s.commandsEnabled(), commands);
    if (logged.isEmpty())
        QCOMPARE(log.texts(), QStringList());
    else
        QCOMPARE(log.texts(), QStringList { logged });
}

void tst_mqttSampler::valuesArriveRetainedAndUnchangedOnesAreNotRepeated()
{
    mosquittoBroker broker;
    QVERIFY(broker.start());
    // Subscribed before the sampler exists, so the watcher sees publications as they happen and
    // can count them; a client that came later would get just the last retained value of a topic.
    mqttTestClient watcher(broker.port());
    QVERIFY(watcher.subscribe(prefix + QStringLiteral("/#")));

    samplerRig rig(broker.port(), QString());
    // Stored before the sampler is connected: sent once it is.
    rig.store.store(QStringLiteral("early"), 7);
    QVERIFY2(rig.waitConnected(), rig.logText().constData());
    QVERIFY(watcher.waitFor(topic(QStringLiteral("status")), "online"));
    QVERIFY(watcher.waitFor(topic(QStringLiteral("early")), "7"));

    rig.store.store(QStringLiteral("pump"), true);
    rig.store.store(QStringLiteral("flow"), 1.25f);
    rig.store.store(QStringLiteral("state"), QStringLiteral("Boost until 12:30"));
    // Twenty rewrites of the same value over about 100 ms, none of which may be published.
    // Messages on one topic arrive in order, so once 1.5 is there, a repeated 1.25 would stand
    // before it in the list.
    for (int i = 0; i < 20; ++i) {
        rig.store.store(QStringLiteral("flow"), 1.25f);
        QTest::qWait(5);
    }
    rig.store.store(QStringLiteral("flow"), 1.5f);
    QVERIFY(watcher.waitFor(topic(QStringLiteral("flow")), "1.5"));
    QCOMPARE(watcher.received(topic(QStringLiteral("flow"))), QList<QByteArray>({ "1.25", "1.5" }));
    QCOMPARE(watcher.last(topic(QStringLiteral("pump"))), QByteArray("ON"));
    QCOMPARE(watcher.last(topic(QStringLiteral("state"))), QByteArray("Boost until 12:30"));

    // Retained: a client arriving later gets every current value at once.
    mqttTestClient late(broker.port());
    QVERIFY(late.subscribe(prefix + QStringLiteral("/#")));
    QVERIFY(late.waitFor(topic(QStringLiteral("flow")), "1.5"));
    QVERIFY(late.waitFor(topic(QStringLiteral("early")), "7"));
    QVERIFY(late.waitFor(topic(QStringLiteral("status")), "online"));
}

void tst_mqttSampler::keyFilterPublishesOnlyListedKeys()
{
    mosquittoBroker broker;
    QVERIFY(broker.start());
    mqttTestClient watcher(broker.port());
    QVERIFY(watcher.subscribe(prefix + QStringLiteral("/#")));
    samplerRig rig(broker.port(), QStringLiteral("<key>wanted</key><key>alsoWanted</key>"));
    QVERIFY2(rig.waitConnected(), rig.logText().constData());

    // The unlisted key is stored first, so by the time both listed ones have arrived a message for
    // it would have been due as well.
    rig.store.store(QStringLiteral("other"), 1);
    rig.store.store(QStringLiteral("alsoWanted"), 2);
    rig.store.store(QStringLiteral("wanted"), 3);
    QVERIFY(watcher.waitFor(topic(QStringLiteral("wanted")), "3"));
    QVERIFY(watcher.waitFor(topic(QStringLiteral("alsoWanted")), "2"));
    QVERIFY(!watcher.topics().contains(topic(QStringLiteral("other"))));
}

void tst_mqttSampler::periodHoldsFasterChangesAndSendsTheLatest()
{
    mosquittoBroker broker;
    QVERIFY(broker.start());
    mqttTestClient watcher(broker.port());
    QVERIFY(watcher.subscribe(prefix + QStringLiteral("/#")));
    samplerRig rig(broker.port(), QStringLiteral("<period>600</period>"));
    QVERIFY2(rig.waitConnected(), rig.logText().constData());

    // The first value goes out at once; 2 and 3 fall into the 600 ms that follow it. When the
    // period ends only the newest is sent, so 2 is never seen.
    rig.store.store(QStringLiteral("burner"), 1);
    QVERIFY(watcher.waitFor(topic(QStringLiteral("burner")), "1"));
    QElapsedTimer sinceFirst;
    // Started when 1 has reached the watcher, a little after it was sent, so the measured wait can
    // be shorter than 600 ms; the limit of 400 leaves room for that.
    sinceFirst.start();
    rig.store.store(QStringLiteral("burner"), 2);
    rig.store.store(QStringLiteral("burner"), 3);
    QVERIFY(watcher.waitFor(topic(QStringLiteral("burner")), "3"));
    // Held back for the rest of the period after the first one arrived.
    QVERIFY2(sinceFirst.elapsed() >= 400, qPrintable(QString::number(sinceFirst.elapsed())));
    QCOMPARE(watcher.received(topic(QStringLiteral("burner"))), QList<QByteArray>({ "1", "3" }));
}

void tst_mqttSampler::unchangedValueRefreshed()
{
    mosquittoBroker broker;
    QVERIFY(broker.start());
    mqttTestClient watcher(broker.port());
    QVERIFY(watcher.subscribe(prefix + QStringLiteral("/#")));
    samplerRig rig(broker.port(), QStringLiteral("<refresh>1</refresh>"));
    QVERIFY2(rig.waitConnected(), rig.logText().constData());

    // Rewritten as a card does at every poll, for a little over one refresh interval.
    QElapsedTimer t;
    t.start();
    // About thirty equal writes in 1.5 s. With a refresh of one second the first is sent at once
    // and one more after a second; a third would need two seconds, so exactly two copies are
    // expected.
    while (t.elapsed() < 1500) {
        rig.store.store(QStringLiteral("pressure"), 1.5);
        QTest::qWait(50);
    }
    // Another key serves as an end mark: once it has arrived, the copies of pressure sent before
    // it have too, and the list can be compared.
    rig.store.store(QStringLiteral("marker"), 1);
    QVERIFY(watcher.waitFor(topic(QStringLiteral("marker")), "1"));
    QCOMPARE(watcher.received(topic(QStringLiteral("pressure"))), QList<QByteArray>({ "1.5", "1.5" }));
}

void tst_mqttSampler::discoveryOnConnectAndWhenHomeAssistantReturns()
{
    mosquittoBroker broker;
    QVERIFY(broker.start());
    mqttTestClient homeAssistant(broker.port());
    QVERIFY(homeAssistant.subscribe(QStringLiteral("homeassistant/#")));
    samplerRig rig(broker.port(), QString());
    rig.store.store(QStringLiteral("flowtemperature"), 41.5);
    QVERIFY2(rig.waitConnected(), rig.logText().constData());

    const QString config = QStringLiteral("homeassistant/sensor/rig/flowtemperature/config");
    QVERIFY(homeAssistant.waitForCount(config, 1));
    const QJsonObject entity = QJsonDocument::fromJson(homeAssistant.last(config)).object();
    QCOMPARE(entity.value(QStringLiteral("state_topic")).toString(), topic(QStringLiteral("flowtemperature")));
    QCOMPARE(entity.value(QStringLiteral("availability_topic")).toString(), topic(QStringLiteral("status")));
    QCOMPARE(entity.value(QStringLiteral("device_class")).toString(), QStringLiteral("temperature"));
    // A key first stored after connecting is announced as it first appears.
    rig.store.store(QStringLiteral("heatTimerOn"), true);
    QVERIFY(homeAssistant.waitForCount(QStringLiteral("homeassistant/binary_sensor/rig/heatTimerOn/config"), 1));
    // Without commands there is nothing to press.
    QVERIFY(homeAssistant.topics().filter(QStringLiteral("/button/")).isEmpty());

    // Home Assistant announces itself this way when it starts. The sampler has to send its
    // configurations again, including that of the key first stored after connecting, and the
    // repeat must equal the first byte for byte.
    homeAssistant.publish(QStringLiteral("homeassistant/status"), "online");
    QVERIFY(homeAssistant.waitForCount(config, 2));
    QVERIFY(homeAssistant.waitForCount(QStringLiteral("homeassistant/binary_sensor/rig/heatTimerOn/config"), 2));
    QCOMPARE(homeAssistant.received(config).at(1), homeAssistant.received(config).at(0));
}

// An empty pressed marks a command that must be refused: no signal, just the log line. An accepted
// one comes out as name and argument with a space between, in a settled form: ON becomes on, and
// the final line feed of "off\n" is cut off.
void tst_mqttSampler::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<QString>("logged");

    QTest::newRow("heating boost") << "boost" << QByteArray("heating") << "boost heating"
                                   << "Command boost heating received";
    QTest::newRow("hot water boost cancelled") << "cancelboost" << QByteArray("water") << "cancelboost water"
                                               << "Command cancelboost water received";
    QTest::newRow("hot water advance") << "advance" << QByteArray("water") << "advance water"
                                       << "Command advance water received";
    QTest::newRow("override on") << "override" << QByteArray("ON") << "override on"
                                 << "Command override on received";
    QTest::newRow("override off") << "override" << QByteArray("off\n") << "override off"
                                  << "Command override off received";
    QTest::newRow("heating holiday") << "mode" << QByteArray("heating holiday 2026-12-21T06:00")
                                     << "mode heating holiday 2026-12-21T06:00"
                                     << "Command mode heating holiday 2026-12-21T06:00 received";
    QTest::newRow("mode without a service") << "mode" << QByteArray("holiday") << ""
                                            << "Command mode ignored: bad payload \"holiday\"";
    QTest::newRow("bad service") << "boost" << QByteArray("steam") << ""
                                 << "Command boost ignored: bad payload \"steam\"";
    QTest::newRow("bad switch state") << "override" << QByteArray("maybe") << ""
                                      << "Command override ignored: bad payload \"maybe\"";
    QTest::newRow("unknown command") << "reboot" << QByteArray("now") << ""
                                     << "Unknown command \"reboot\" ignored";
}

void tst_mqttSampler::commands()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, payload);
    QFETCH(QString, pressed);
    QFETCH(QString, logged);

    mosquittoBroker broker;
    broker.addUser(QStringLiteral("hestavar"), secret);
    broker.addUser(QStringLiteral("householder"), secret);
    QVERIFY(broker.start());
    const QString passwordFile = broker.writeFile(QStringLiteral("client.pw"), secret.toUtf8() + '\n');
    samplerRig rig(broker.port(),
        QStringLiteral("<username>hestavar</username><passwordfile>%1</passwordfile><commands>true</commands>")
            .arg(passwordFile));
    QVERIFY2(rig.waitConnected(), rig.logText().constData());
    mqttTestClient phone(broker.port(), QStringLiteral("householder"), secret);
    QVERIFY(phone.subscribe(QStringLiteral("homeassistant/#")));
    // The buttons exist once the sampler has subscribed to their topics.
    QVERIFY(phone.waitForCount(QStringLiteral("homeassistant/button/rig/Heating_Boost/config"), 1));

    phone.publish(prefix + QStringLiteral("/cmd/") + command, payload);
    QVERIFY2(rig.log.waitFor(logged, 10000), qPrintable(rig.log.texts().join(QLatin1Char('|'))));
    if (pressed.isEmpty()) {
        // Messages are handled in order: once a later one is, the command has been too.
        phone.publish(QStringLiteral("homeassistant/status"), "online");
        QVERIFY(phone.waitForCount(QStringLiteral("homeassistant/button/rig/Heating_Boost/config"), 2));
        // The signal crosses threads and is delivered by this thread's event loop. The short wait
        // lets one that was wrongly sent arrive before the list is found empty.
        QTest::qWait(50);
        QCOMPARE(rig.commands, QStringList());
    } else {
        // The log line can be seen before the queued signal has reached this thread, hence a
        // second wait.
        QVERIFY(QTest::qWaitFor([&]() { return !rig.commands.isEmpty(); }, 5000));
        QCOMPARE(rig.commands, QStringList { pressed });
    }
}

void tst_mqttSampler::commandsNeedAUsername()
{
    mosquittoBroker broker;
    QVERIFY(broker.start());
    samplerRig rig(broker.port(), QStringLiteral("<commands>true</commands>"));
    QVERIFY2(rig.waitConnected(), rig.logText().constData());
    mqttTestClient phone(broker.port());
    QVERIFY(phone.subscribe(QStringLiteral("homeassistant/#")));
    rig.store.store(QStringLiteral("pump"), true);
    QVERIFY(phone.waitForCount(QStringLiteral("homeassistant/binary_sensor/rig/pump/config"), 1));

    phone.publish(prefix + QStringLiteral("/cmd/boost"), "heating");
    // Sent after the command by the same client, so the second copy of the pump's configuration
    // shows that the command has gone by as well. With commands off there is no button to wait
    // for, which is why an ordinary key is used.
    phone.publish(QStringLiteral("homeassistant/status"), "online");
    QVERIFY(phone.waitForCount(QStringLiteral("homeassistant/binary_sensor/rig/pump/config"), 2));
    QTest::qWait(50);
    QCOMPARE(rig.commands, QStringList());
    QVERIFY(phone.topics().filter(QStringLiteral("/button/")).isEmpty());
    QVERIFY(rig.log.contains(
        QStringLiteral("Commands are off: they need a username, so that the broker decides who may send them")));
}

// @port and @file stand for values known only once the broker is set up; login() puts them in. The
// line end of the password file, LF or CRLF, is not part of the password.
void tst_mqttSampler::login_data()
{
    QTest::addColumn<QByteArray>("fileContent");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QString>("logged");

    QTest::newRow("right password, final line feed") << secret.toUtf8() + "\n"
                                                     << true << true << "Connected to MQTT broker 127.0.0.1 port @port";
    QTest::newRow("right password, CRLF") << secret.toUtf8() + "\r\n"
                                          << true << true << "Connected to MQTT broker 127.0.0.1 port @port";
    QTest::newRow("wrong password") << QByteArray("not-" + secret.toUtf8()) << true << false
                                    << "MQTT broker refused the connection: Connection Refused: not authorised.";
    QTest::newRow("missing file") << QByteArray() << false << false << "Password file @file cannot be read";
}

void tst_mqttSampler::login()
{
    QFETCH(QByteArray, fileContent);
    QFETCH(bool, fileExists);
    QFETCH(bool, connects);
    QFETCH(QString, logged);

    mosquittoBroker broker;
    broker.addUser(QStringLiteral("hestavar"), secret);
    QVERIFY(broker.start());
    const QString passwordFile = fileExists ? broker.writeFile(QStringLiteral("client.pw"), fileContent)
                                            : broker.folder() + QStringLiteral("/none.pw");
    samplerRig rig(broker.port(),
        QStringLiteral("<username>hestavar</username><passwordfile>%1</passwordfile>").arg(passwordFile));
    const QString expected = QString(logged)
                                 .replace(QStringLiteral("@port"), QString::number(broker.port()))
                                 .replace(QStringLiteral("@file"), passwordFile);
    // Finds the text anywhere within a log line. A refused login leaves a line just as a
    // successful one does, so the rows that must not connect need not sit out a timeout.
    QVERIFY2(QTest::qWaitFor([&]() { return !rig.log.texts().filter(expected).isEmpty(); }, 15000),
        qPrintable(rig.log.texts().join(QLatin1Char('|'))));
    QCOMPARE(rig.sampler->isConnected(), connects);
    // Stopped first, so that lines written while shutting down are searched for the password too.
    rig.stop();
    for (const QString &line : rig.log.texts())
        QVERIFY2(!line.contains(QStringLiteral("Pa55")), qPrintable(line));
}

void tst_mqttSampler::tls_data()
{
    QTest::addColumn<bool>("rightAuthority");
    QTest::addColumn<QString>("logged");

    QTest::newRow("broker signed by the configured authority")
        << true << "Connected to MQTT broker 127.0.0.1 port @port";
    QTest::newRow("broker signed by another authority")
        << false << "MQTT library: OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed";
}

void tst_mqttSampler::tls()
{
    QFETCH(bool, rightAuthority);
    QFETCH(QString, logged);

    mosquittoBroker broker;
    // The certificates are made before the broker starts. An empty path means that this failed,
    // and the test ends here instead of failing later over a missing file.
    const QString authority = broker.enableTls();
    QVERIFY(!authority.isEmpty());
    const QString other = broker.unrelatedAuthority();
    QVERIFY(!other.isEmpty());
    QVERIFY(broker.start());
    samplerRig rig(
        broker.port(), QStringLiteral("<tls>true</tls><cafile>%1</cafile>").arg(rightAuthority ? authority : other));
    const QString expected = QString(logged).replace(QStringLiteral("@port"), QString::number(broker.port()));
    QVERIFY2(rig.log.waitFor(expected, 15000), rig.logText().constData());
    QCOMPARE(rig.sampler->isConnected(), rightAuthority);
}

void tst_mqttSampler::refusedLoginIsToldOnce()
{
    mosquittoBroker broker;
    broker.addUser(QStringLiteral("hestavar"), secret);
    QVERIFY(broker.start());
    const QString passwordFile = broker.writeFile(QStringLiteral("client.pw"), "wrong");
    // Two real seconds stand for an hour: libmosquitto's retries after 1 s and 2 s
    // then make more than an hour of a broker that refuses every attempt.
    QElapsedTimer clock;
    clock.start();
    // Scales time by 1800: 2000 real milliseconds read as 3600000, one hour. Set before the rig
    // exists, so the first failure is already timed by this clock.
    repeatedFailure::useClock([&clock]() { return clock.elapsed() * 1800; });
    samplerRig rig(broker.port(),
        QStringLiteral("<username>hestavar</username><passwordfile>%1</passwordfile>").arg(passwordFile));
    const QString refused = QStringLiteral("MQTT broker refused the connection: Connection Refused: not authorised.");
    const QString summary = QStringLiteral("No connection to MQTT broker 127.0.0.1 port %1 - ").arg(broker.port());
    const bool summarised = QTest::qWaitFor([&]() { return !rig.log.texts().filter(summary).isEmpty(); }, 15000);
    // The lambda refers to a local variable, and the clock would otherwise stay set for the tests
    // that follow. It is taken back before the check below, because that returns from the function
    // when it fails.
    repeatedFailure::useClock(nullptr);
    QVERIFY2(summarised, rig.logText().constData());
    // Each attempt was refused; the first is told, the others are counted.
    QCOMPARE(rig.log.count(refused), 1);
    QVERIFY2(rig.log.texts().filter(summary).first().endsWith(QStringLiteral(" more times in the last hour")),
        rig.logText().constData());
}

void tst_mqttSampler::brokerAbsentAtStartAndRestartedIsSurvived()
{
    // The broker has its port but is not started, so nothing listens there and the first attempt
    // is refused. It starts on the same port later, and the sampler must find it by its own
    // retries.
    mosquittoBroker broker;
    samplerRig rig(broker.port(), QString());
    rig.store.store(QStringLiteral("pressure"), 1.5);
    QVERIFY2(
        rig.log.waitFor(QStringLiteral("Cannot connect to MQTT broker 127.0.0.1 port %1: Connection refused; retrying")
                .arg(broker.port())),
        rig.logText().constData());
    QVERIFY(!rig.sampler->isConnected());
    QVERIFY(broker.start());
    QVERIFY2(rig.waitConnected(), rig.logText().constData());

    // The broker goes away (and forgets every retained message); the store does not wait for it.
    QVERIFY(broker.stop());
    QVERIFY(QTest::qWaitFor([&]() { return !rig.sampler->isConnected(); }, 10000));
    QElapsedTimer writes;
    writes.start();
    // 20000 writes within 5 seconds leave a quarter of a millisecond for each, too little if a
    // write waited for the network. Only the last value, 19999, has to reach the broker
    // afterwards.
    for (int i = 0; i < 20000; ++i)
        rig.store.store(QStringLiteral("counter"), i);
    QVERIFY2(writes.elapsed() < 5000, qPrintable(QString::number(writes.elapsed())));

    QVERIFY(broker.start());
    QVERIFY2(rig.waitConnected(), rig.logText().constData());
    mqttTestClient watcher(broker.port());
    QVERIFY(watcher.subscribe(prefix + QStringLiteral("/#")));
    QVERIFY(watcher.waitFor(topic(QStringLiteral("counter")), "19999"));
    // pressure has not changed since before the first connection, yet the restarted broker no
    // longer has it. The sampler must therefore send it again on reconnecting, in spite of its
    // rule not to repeat unchanged values.
    QVERIFY(watcher.waitFor(topic(QStringLiteral("pressure")), "1.5"));
    QVERIFY(watcher.waitFor(topic(QStringLiteral("status")), "online"));
}

void tst_mqttSampler::orderlyStopSaysOffline()
{
    mosquittoBroker broker;
    QVERIFY(broker.start());
    samplerRig rig(broker.port(), QString());
    QVERIFY2(rig.waitConnected(), rig.logText().constData());
    mqttTestClient watcher(broker.port());
    QVERIFY(watcher.subscribe(topic(QStringLiteral("status"))));
    QVERIFY(watcher.waitFor(topic(QStringLiteral("status")), "online"));
    rig.stop();
    QVERIFY(watcher.waitFor(topic(QStringLiteral("status")), "offline"));
}

void tst_mqttSampler::childInheritsNoMqttSocket()
{
    mosquittoBroker broker;
    QVERIFY(broker.start());
    const QSet<QString> before = socketsAChildInherits();
    samplerRig rig(broker.port(), QString());
    QVERIFY2(rig.waitConnected(), rig.logText().constData());
    // The second count is made while the sampler is connected, so its socket exists. One without
    // the close-on-exec mark would be left in this difference, while sockets open before the rig
    // was made cancel out.
    const QSet<QString> added = socketsAChildInherits() - before;
    QVERIFY2(added.isEmpty(), qPrintable(QStringList(added.cbegin(), added.cend()).join(QLatin1Char(' '))));
}

void tst_mqttSampler::stopWithoutBrokerDoesNotWait()
{
    mosquittoBroker broker;
    samplerRig rig(broker.port(), QString());
    QVERIFY(
        rig.log.waitFor(QStringLiteral("Cannot connect to MQTT broker 127.0.0.1 port %1: Connection refused; retrying")
                .arg(broker.port())));
    // Between two attempts the network loop sleeps; a stop must not wait for the next one.
    QElapsedTimer t;
    t.start();
    // Done by hand and not through stop(), which waits up to ten seconds and drops the result of
    // wait(). Here the thread must end within 3 seconds, and the time measured must stay under 2.
    rig.thread.quit();
    QVERIFY(rig.thread.wait(3000));
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
}

QTEST_GUILESS_MAIN(tst_mqttSampler)
#include "tst_mqttSampler.moc"
