#include "eventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDomDocument>
#include <QHostAddress>
#include <QMetaObject>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <vector>

#include "bme280.h"
#include "boilerSwitchBoard.h"
#include "boilerSwitchBoardPanel.h"
#include "configReport.h"
#include "controlLogic.h"
#include "datastore.h"
#include "debugComponent.h"
#include "ds18b20.h"
#include "i2cInterface.h"
#include "instrument.h"
#include "internalInst.h"
#include "interface.h"
#include "iotHttpPost.h"
#include "mainWindow.h"
#include "mqttSampler.h"
#include "nativeTransferInstrument.h"
#include "network.h"
#include "networkDebugClient.h"
#include "networkDebugServer.h"
#include "plantRecord.h"
#include "outsideCommand.h"
#include "rpcCommands.h"
#include "sampler.h"
#include "programVersion.h"
#include "scheduleOptions.h"
#include "screenDimmer.h"
#include "serialInterface.h"
#include "servicePin.h"
#include "tcpInterface.h"
#include "tcpSampler.h"
#include "thingsboardRPC.h"
#include "timer.h"
#include "userCommands.h"
#include "valve.h"
#include "valvePanel.h"
#include "workerThreads.h"
#include "xmlConfig.h"
#include "xmlFile.h"

namespace
{

// The keys a network log server or client shares: where, which port, which levels.
struct logEndpoint {
    QString host;
    int port; // -1 when the configured text is not a port
    QString portText;
    int level;
};

logEndpoint readLogEndpoint(
    const QDomElement &element, const QString &hostKey, const QString &host, int port, xmlConfig::zeroPort zero)
{
    logEndpoint settings { host, port, QString::number(port), 0 };
    configReport::declareKeys(element, { hostKey, QStringLiteral("port"), QStringLiteral("loglevel") });
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        if (key == hostKey) {
            settings.host = child.text().trimmed();
        } else if (key == QLatin1String("port")) {
            settings.port = xmlConfig::toPort(child, zero);
            settings.portText = child.text();
        } else if (key == QLatin1String("loglevel")) {
            settings.level = xmlConfig::toInt(child);
        }
    }
    return settings;
}

} // namespace

eventLoop::eventLoop(
    datastore *dStore, debugComponent *dbg, mainWindow *gui, timer *water, timer *heat, QObject *parent)
    : QObject(parent),
      m_waterTimer(water),
      m_heatTimer(heat),
      netCtrl(std::make_unique<network>()),
      threads(dbg),
      store(dStore),
      m_gui(gui),
      m_debug(dbg),
      instrumentDebug(std::make_unique<debugComponent>()),
      samplerDebug(std::make_unique<debugComponent>())
{
    netCtrl->start(QThread::InheritPriority);
    instrumentDebug->configure(QStringLiteral("Instruments"), 0, -1);
    samplerDebug->configure(QStringLiteral("Samplers"), 0, -1);
    m_debug->addChild(netCtrl->debug.get());
    m_debug->addChild(samplerDebug.get());
    m_debug->addChild(instrumentDebug.get());
    connect(netCtrl.get(), &network::resultAvailable, store,
        qOverload<const QString &, const QVariant &>(&datastore::store));
}

eventLoop::~eventLoop()
{
    stopThreads();
    if (unitsAdrift) {
        for (auto &unit : ownedInstruments)
            workerThreads::keepUntilExit(unit.release());
        for (auto &unit : ownedSamplers)
            workerThreads::keepUntilExit(unit.release());
        for (auto &unit : ownedInterfaces)
            workerThreads::keepUntilExit(unit.release());
        return;
    }
    // Instruments and samplers use the interfaces, so they go first.
    ownedInstruments.clear();
    ownedSamplers.clear();
    ownedInterfaces.clear();
}

bool eventLoop::configureSystem(QString filename)
{
    m_debug->log(QStringLiteral("Loading configuration..."));
    if (filename.isEmpty()) {
        filename = QStringLiteral("config.xml");
        m_debug->log(QStringLiteral("No configuration file provided."));
    }
    m_debug->log(QStringLiteral("Trying %1...").arg(filename));

    QDomDocument doc;
    QString message;
    if (!xmlFile::load(filename, xmlFile::configLimit, &doc, &message)) {
        m_debug->log(message, -1, debugMessage::error);
        return false;
    }

    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("telemetrydevice")) {
        m_debug->log(QStringLiteral("This is not a telemetry device configuration file."), -1, debugMessage::error);
        configReport::add(root, QStringLiteral("This is not a telemetry device configuration file."));
        return false;
    }

    // Each logic waits for the start report of the card that drives its boiler,
    // and only that card treats a relay found on as a boiler left firing.
    QList<QPair<boilerSwitchBoard *, QString>> cards;
    QList<QPair<controlLogic *, QString>> boilerOutputs;
    for (const QDomElement &element : xmlConfig::children(root)) {
        const QString kind = xmlConfig::tag(element);
        if (kind == QLatin1String("interface"))
            addInterface(element);
        else if (kind == QLatin1String("sampler"))
            addSampler(element);
        else if (kind == QLatin1String("instrument")) {
            instrument *created = createInstrument(element.attribute(QStringLiteral("type")).toLower());
            if (created) {
                ownedInstruments.emplace_back(created);
                addInstrument(element, created);
                if (auto *card = qobject_cast<boilerSwitchBoard *>(created))
                    cards.append({ card, xmlConfig::childText(element, QStringLiteral("dataprepend")) });
                else if (auto *logic = qobject_cast<controlLogic *>(created))
                    boilerOutputs.append({ logic, xmlConfig::childText(element, QStringLiteral("boilerout")) });
            } else {
                configReport::add(element,
                    QStringLiteral("Unknown instrument type \"%1\"").arg(element.attribute(QStringLiteral("type"))));
            }
        } else if (kind == QLatin1String("logserver"))
            addLogServer(element);
        else if (kind == QLatin1String("logclient"))
            addLogClient(element);
        else if (kind == QLatin1String("thingsboardrpc"))
            addRpcQuery(element);
        else if (kind == QLatin1String("screen"))
            addScreen(element);
        else if (kind == QLatin1String("schedule"))
            addSchedule(element);
        else if (kind == QLatin1String("history"))
            m_history = element;
        else
            configReport::add(element, QStringLiteral("Unknown element \"%1\"").arg(element.tagName()));
    }

    checkReadKeys();
    // A card input some unit decides on must not pass for unconnected when it never reads.
    QStringList readKeys;
    for (const instrument *i : qAsConst(inst)) {
        for (const auto &read : i->readKeys())
            readKeys.append(read.second);
    }
    for (const auto &card : qAsConst(cards))
        card.first->setReadInputs(readKeys);
    for (const auto &output : qAsConst(boilerOutputs)) {
        // The boiler's last stop outlives the process, so that a restart keeps
        // the minimum off time and the overrun owed.
        if (!m_checkOnly)
            output.first->keepPlantRecord(plantRecord::inStateDirectory());
        for (const auto &card : qAsConst(cards)) {
            if (boilerSwitchBoard::switchesOutput(card.second, output.second)) {
                output.first->awaitCardReport();
                card.first->setSwitchesBoiler(true);
            }
        }
    }

    m_debug->log(QStringLiteral("Loaded configuration file."));
    return true;
}

void eventLoop::addScreen(const QDomElement &element)
{
    int afterMs = 0;
    int dimPercent = 10;
    bool clock24 = false;
    QByteArray pinHash;
    bool pinGiven = false;
    int lockMs = defaultServiceLockMs;
    configReport::declareKeys(element,
        { QStringLiteral("dimafter"), QStringLiteral("dimlevel"), QStringLiteral("clock24"),
            QStringLiteral("servicepin"), QStringLiteral("servicelock") });
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("dimafter")) {
            // 0 never dims.
            QString problem;
            afterMs = xmlConfig::readDelayMs(child, 0, &problem);
            m_debug->logProblem(problem);
        } else if (key == QLatin1String("dimlevel")) {
            dimPercent = xmlConfig::toInt(child);
        } else if (key == QLatin1String("clock24")) {
            clock24 = xmlConfig::toInt(child) != 0;
        } else if (key == QLatin1String("servicepin")) {
            pinGiven = true;
            pinHash = child.text().trimmed().toLatin1();
            // The tab stays locked; the check names the element, never the hash.
            const QString problem = servicePin::hashProblem(pinHash);
            if (!problem.isEmpty())
                configReport::add(child, QStringLiteral("Service PIN not usable: %1").arg(problem));
        } else if (key == QLatin1String("servicelock")) {
            QString problem;
            lockMs = xmlConfig::readPositiveMs(child, defaultServiceLockMs, &problem);
            m_debug->logProblem(problem);
        }
    }
    if (m_checkOnly)
        return;
    if (m_gui) {
        m_gui->setClock24(clock24);
        if (pinGiven)
            m_gui->protectService(pinHash, lockMs, m_debug);
    }
    auto *dimmer = new screenDimmer(m_debug, this);
    dimmer->start(afterMs, dimPercent);
}

interface *eventLoop::createInterface(const QString &type)
{
    if (type == QLatin1String("i2c"))
        return new i2cInterface();
    if (type == QLatin1String("serial"))
        return new serialInterface();
    if (type == QLatin1String("tcp"))
        return new tcpInterface();
    return nullptr;
}

sampler *eventLoop::createSampler(const QString &type)
{
    if (type == QLatin1String("thingsboardjson")) {
        auto *uploader = new iotHttpPost(store);
        connect(uploader, &iotHttpPost::networkAction, netCtrl.get(), &network::actionRequest);
        connect(netCtrl.get(), &network::actionOutcome, uploader, &iotHttpPost::actionOutcome);
        connect(uploader, &iotHttpPost::spoolLength, netCtrl.get(), &network::spoolLength);
        return uploader;
    }
    if (type == QLatin1String("tcp"))
        return new tcpSampler(store);
    if (type == QLatin1String("mqtt")) {
        auto *mqtt = new mqttSampler(store);
        // Queued to the GUI thread, where the householder's commands live, and
        // pressed as the screen's buttons press them; a refusal is logged where
        // the command came in.
        if (userCommands *commands = m_gui ? m_gui->commands() : nullptr)
            connect(mqtt, &mqttSampler::commandReceived, commands,
                [commands, log = mqtt->debug.get()](const QString &name, const QString &argument) {
                    const QString why = commands->carryOut(outsideCommand::fromText(name, argument));
                    if (!why.isNull())
                        log->log(QStringLiteral("Command %1 %2 refused: %3").arg(name, argument, why), 0,
                            debugMessage::warning);
                });
        return mqtt;
    }
    return nullptr;
}

instrument *eventLoop::createInstrument(const QString &type)
{
    if (type == QLatin1String("boilerswitchboard")) {
        auto *card = new boilerSwitchBoard(store, &ifaceList);
        // The panel stays on the GUI thread; the card names its channels from its own.
        auto *panel = new boilerSwitchBoardPanel();
        connect(card, &boilerSwitchBoard::channelNamed, panel, &boilerSwitchBoardPanel::setChannelName);
        card->control = panel;
        return card;
    }
    if (type == QLatin1String("controllogic"))
        return new controlLogic(store, &ifaceList, m_waterTimer, m_heatTimer, nullptr);
    if (type == QLatin1String("valve")) {
        auto *created = new valve(store, &ifaceList, nullptr);
        valvePanel::attach(created);
        return created;
    }
    if (type == QLatin1String("bme280"))
        return new bme280(store, &ifaceList);
    if (type == QLatin1String("ds18b20"))
        return new ds18b20(store, &ifaceList);
    if (type == QLatin1String("internal"))
        return new internalInst(store, &ifaceList);
    if (type == QLatin1String("nativetransfer"))
        return new nativeTransferInstrument(store, &ifaceList);
    return nullptr;
}

void eventLoop::addInterface(const QDomElement &element)
{
    interface *created = createInterface(element.attribute(QStringLiteral("type")).toLower());
    if (!created) {
        configReport::add(
            element, QStringLiteral("Unknown interface type \"%1\"").arg(element.attribute(QStringLiteral("type"))));
        return;
    }
    ownedInterfaces.emplace_back(created);
    ifaceList.append(created);
    created->configure(element);
}

void eventLoop::addSampler(const QDomElement &element)
{
    // Sampler types are compared exactly: they are written in lower case.
    sampler *created = createSampler(element.attribute(QStringLiteral("type")));
    if (!created) {
        configReport::add(
            element, QStringLiteral("Unknown sampler type \"%1\"").arg(element.attribute(QStringLiteral("type"))));
        return;
    }
    ownedSamplers.emplace_back(created);
    dataSampler.append(created);
    created->configure(element);
    samplerDebug->addChild(created->debug.get());
}

void eventLoop::checkReadKeys() const
{
    // A typo in a key a protection reads would switch it off without a word.
    QSet<QString> published;
    bool mirrored = false;
    for (const instrument *i : inst) {
        for (const QString &key : i->publishedKeys())
            published.insert(key.toLower());
        mirrored = mirrored || i->mirrorsUnknownKeys();
    }
    for (const instrument *i : inst) {
        for (const auto &read : i->readKeys()) {
            if (published.contains(read.second.toLower()))
                continue;
            QDomElement where = i->configuration();
            for (const QDomElement &child : xmlConfig::children(where)) {
                if (xmlConfig::tag(child) == read.first)
                    where = child;
            }
            const QString message
                = QStringLiteral("Key \"%1\" is published by no configured instrument").arg(read.second);
            // A mirror of another controller publishes keys nobody can list in advance.
            if (mirrored)
                configReport::addWarning(
                    where, message + QStringLiteral("; a nativetransfer instrument may mirror it"));
            else
                configReport::add(where, message);
        }
    }
}

void eventLoop::addInstrument(QDomElement element, instrument *newInst)
{
    inst.append(newInst);
    configReport::declareKeys(element, newInst->configKeys());
    newInst->configure(element);
    // Most instruments read their own keys when they start; the check reads them now.
    if (m_checkOnly)
        newInst->configureInstrument(element);
    instrumentDebug->addChild(newInst->debug.get());
    connect(
        newInst, &instrument::resultAvailable, store, qOverload<const QString &, const QVariant &>(&datastore::store));
    if (newInst->control)
        m_gui->addServiceGui(newInst->control, newInst->name);
}

void eventLoop::addLogServer(const QDomElement &element)
{
    // Port 0 has the system choose one; the log line shows which.
    const logEndpoint settings = readLogEndpoint(
        element, QStringLiteral("address"), QStringLiteral("127.0.0.1"), 1234, xmlConfig::zeroPort::anyFreePort);
    if (settings.port < 0) {
        m_debug->log(
            QStringLiteral("Log server port \"%1\" is not valid").arg(settings.portText), -1, debugMessage::warning);
        return;
    }
    const QHostAddress host(settings.host);
    if (host.isNull()) {
        m_debug->log(
            QStringLiteral("Log server address %1 is not valid").arg(settings.host), -1, debugMessage::warning);
        configReport::add(element, QStringLiteral("Log server address %1 is not valid").arg(settings.host));
        return;
    }
    if (m_checkOnly)
        return;
    auto *server = new networkDebugServer(host, settings.port, this);
    if (!server->isListening()) {
        m_debug->log(QStringLiteral("Log server could not listen on %1 port %2: %3")
                         .arg(settings.host)
                         .arg(settings.port)
                         .arg(server->errorString()),
            -1, debugMessage::warning);
        delete server;
        return;
    }
    server->logLevel = settings.level;
    // The whole tree built so far is registered, and what attaches later follows.
    m_debug->registerWithClient(server);
    m_debug->log(QStringLiteral("Log server listening on %1 port %2").arg(settings.host).arg(server->serverPort()));
}

void eventLoop::addLogClient(const QDomElement &element)
{
    const logEndpoint settings
        = readLogEndpoint(element, QStringLiteral("host"), QString(), 4567, xmlConfig::zeroPort::refused);
    if (settings.host.isEmpty()) {
        m_debug->log(QStringLiteral("Log client has no host"), -1, debugMessage::warning);
        configReport::add(element, QStringLiteral("Log client has no host"));
        return;
    }
    if (settings.port < 0) {
        m_debug->log(
            QStringLiteral("Log client port \"%1\" is not valid").arg(settings.portText), -1, debugMessage::warning);
        return;
    }
    if (m_checkOnly)
        return;
    auto *remote = new networkDebugClient(settings.host, settings.port, this);
    remote->logLevel = settings.level;
    m_debug->registerWithClient(remote);
    m_debug->log(QStringLiteral("Log client connecting to %1 port %2").arg(settings.host).arg(settings.port));
}

// Before the timers start, so a watch on their files is made on their own threads.
void eventLoop::addSchedule(const QDomElement &element)
{
    const scheduleOptions options = scheduleOptions::read(element);
    m_heatTimer->setWatchControlFile(options.watch);
    m_waterTimer->setWatchControlFile(options.watch);
    m_unsynced = options.unsynced;
    m_heatTimer->setClockFloor(programVersion::releaseEpochMs(), options.unsynced);
    m_waterTimer->setClockFloor(programVersion::releaseEpochMs(), options.unsynced);
    m_gui->configureSchedule(options);
}

void eventLoop::addRpcQuery(const QDomElement &element)
{
    QString host;
    QString token;
    int retryDelay = thingsboardRPC::defaultRetryDelayMs;
    QString scheme = QStringLiteral("https");
    configReport::declareKeys(element,
        { QStringLiteral("host"), QStringLiteral("apikey"), QStringLiteral("retrydelay"), QStringLiteral("scheme") });
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        QString problem;
        if (key == QLatin1String("host"))
            host = child.text().trimmed();
        else if (key == QLatin1String("scheme"))
            scheme = child.text().trimmed().toLower();
        else if (key == QLatin1String("apikey"))
            token = child.text().trimmed();
        else if (key == QLatin1String("retrydelay"))
            retryDelay = xmlConfig::readPositiveMs(child, thingsboardRPC::defaultRetryDelayMs, &problem);
        m_debug->logProblem(problem);
    }
    if (host.isEmpty() || token.isEmpty()) {
        m_debug->log(QStringLiteral("ThingsBoard RPC query needs a host and an apikey"), -1, debugMessage::warning);
        configReport::add(element, QStringLiteral("ThingsBoard RPC query needs a host and an apikey"));
        return;
    }
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        const QString problem = QStringLiteral("ThingsBoard RPC scheme \"%1\" is not known; using https").arg(scheme);
        m_debug->log(problem);
        configReport::add(element, problem);
        scheme = QStringLiteral("https");
    }
    if (m_checkOnly)
        return;
    // A pause too short would turn an unreachable server into a busy loop.
    retryDelay = qMax(retryDelay, minimumRpcRetryDelayMs);
    // The token is a secret: it is never logged, only the host is.
    auto *rpc = new thingsboardRPC(host, token, this, retryDelay, scheme);
    m_debug->addChild(rpc->debug());
    // Calls are carried out here, on the GUI thread, by the screen's own commands
    // (an assembly without a window has none, and only prints them).
    if (m_gui) {
        auto *calls = new rpcCommands(m_gui->commands(), rpc->debug(), rpc);
        connect(rpc, &thingsboardRPC::callReceived, calls, &rpcCommands::call);
        connect(calls, &rpcCommands::answered, rpc, &thingsboardRPC::reply);
    }
    m_debug->log(QStringLiteral("ThingsBoard RPC query polling %1").arg(host));
}

void eventLoop::start()
{
    m_debug->log(QStringLiteral("Starting system"));
    for (int i = 0; i < dataSampler.size(); ++i) {
        m_debug->log(QStringLiteral("Starting data sampler %1").arg(i));
        threads.start(dataSampler.at(i));
    }
    for (int i = 0; i < inst.size(); ++i) {
        m_debug->log(QStringLiteral("Starting instrument %1").arg(i));
        threads.start(inst.at(i));
    }
}

void eventLoop::requestStop()
{
    QList<controlLogic *> plant;
    for (instrument *unit : qAsConst(inst)) {
        if (auto *logic = qobject_cast<controlLogic *>(unit))
            plant.append(logic);
    }
    if (++m_stopRequests > 1) {
        // Only the overrun is cut: each logic still waits for its card to
        // confirm the boiler's off, which its own deadline bounds.
        for (controlLogic *logic : qAsConst(plant))
            QMetaObject::invokeMethod(logic, &controlLogic::cutOverrunShort, Qt::QueuedConnection);
        return;
    }
    // Before start() no logic runs its cycle, so no pump needs to run on.
    if (plant.isEmpty() || threads.empty()) {
        letStop();
        return;
    }
    m_overrunsPending = plant.size();
    for (controlLogic *logic : qAsConst(plant)) {
        connect(logic, &controlLogic::overrunFinished, this, &eventLoop::overrunFinished);
        QMetaObject::invokeMethod(logic, &controlLogic::beginOrderlyStop, Qt::QueuedConnection);
    }
}

void eventLoop::overrunFinished()
{
    if (--m_overrunsPending == 0)
        letStop();
}

void eventLoop::letStop()
{
    if (m_letStop)
        return;
    m_letStop = true;
    Q_EMIT readyToStop();
}

void eventLoop::stopOutsideEventLoop()
{
    QSemaphore finished;
    QList<QMetaObject::Connection> links;
    int longestOverrunMs = 0;
    if (!threads.empty()) {
        for (instrument *unit : qAsConst(inst)) {
            auto *logic = qobject_cast<controlLogic *>(unit);
            if (!logic)
                continue;
            // The overrun counts from the card's confirmation, which may take its deadline.
            longestOverrunMs = qMax(longestOverrunMs, logic->stopDeadlineMs() + logic->shutdownPeriodMs());
            // Direct: the event loop of this thread no longer runs.
            links.append(connect(
                logic, &controlLogic::overrunFinished, logic, [&finished]() { finished.release(); },
                Qt::DirectConnection));
            QMetaObject::invokeMethod(logic, &controlLogic::beginOrderlyStop, Qt::QueuedConnection);
        }
    }
    // A logic that cannot answer must not hold the exit for ever.
    const int slackMs = 10000;
    const QDeadlineTimer deadline(longestOverrunMs + slackMs);
    // The logic's commands reach the cards through the store on this thread:
    // its queued calls are delivered here, without the event loop, which the
    // display plugin that called exit() would only end again.
    bool done = false;
    while (!(done = finished.tryAcquire(links.size(), 20)) && !deadline.hasExpired())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    if (!done)
        m_debug->log(
            QStringLiteral("Orderly stop outside the event loop did not finish in time"), -1, debugMessage::warning);
    for (const QMetaObject::Connection &link : qAsConst(links))
        disconnect(link);
    stopThreads();
}

int eventLoop::exitCode() const
{
    for (instrument *unit : qAsConst(inst)) {
        auto *logic = qobject_cast<controlLogic *>(unit);
        if (logic && logic->boilerUnconfirmed())
            return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

void eventLoop::stopThreads()
{
    // Each instrument's stop() runs on its own thread before that thread ends
    // its loop; a thread that does not end in time is left to the process exit.
    QList<QObject *> units;
    for (sampler *s : qAsConst(dataSampler))
        units.append(s);
    for (instrument *unit : qAsConst(inst))
        units.append(unit);
    // One deadline for all: a thread that hangs must not add its wait to the next one's.
    const QDeadlineTimer deadline(threadStopTimeoutMs);
    if (!threads.stop(units, &instrument::stop, deadline))
        unitsAdrift = true;
    // A network thread left running by an earlier stop is no longer ours.
    if (!netCtrl)
        return;
    netCtrl->quit();
    if (!netCtrl->wait(deadline)) {
        m_debug->log(QStringLiteral("Network thread did not stop in time"), -1, debugMessage::warning);
        workerThreads::keepUntilExit(netCtrl.release());
    }
}
