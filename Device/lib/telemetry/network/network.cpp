#include "network.h"

#include <QProcess>
#include <QTimer>

#include <algorithm>

#include "debugComponent.h"
#include "netAction.h"
#include "uploadDirectory.h"

network::network(QObject *parent)
    : QThread(parent),
      debug(std::make_unique<debugComponent>()),
      actionIndex(0),
      sendImmediate(false),
      actionDebug(std::make_unique<debugComponent>()),
      cleanDebug(std::make_unique<debugComponent>()),
      accessible(false),
      filling(false),
      routeProcess(nullptr),
      directory(uploadDirectory::defaultPath()),
      routeInterval(routeCheckMs),
      passInterval(deliveryPassMs),
      cleanInterval(cleanupMs),
      killAfter(killAfterSeconds),
      transferLimit(maxTransfers)
{
    debug->configure(QStringLiteral("Network"), 20, -1);
    actionDebug->configure(QStringLiteral("Actions"), 20, -1);
    cleanDebug->configure(QStringLiteral("Cleanup"), 20, -1);
    debug->addChild(actionDebug.get());
    debug->addChild(cleanDebug.get());
    connect(this, &QThread::started, this, &network::threadStarted);
}

network::~network()
{
    quit();
    wait();
    if (routeProcess && routeProcess->state() != QProcess::NotRunning) {
        routeProcess->kill();
        routeProcess->waitForFinished(1000);
    }
    qDeleteAll(actionList);
}

void network::setIntervals(int routeCheck, int deliveryPass, int cleanupInterval)
{
    routeInterval = routeCheck;
    passInterval = deliveryPass;
    cleanInterval = cleanupInterval;
}

void network::setKillAfter(int seconds)
{
    killAfter = seconds;
}

void network::setMaxTransfers(int count)
{
    transferLimit = qMax(1, count);
}

void network::setUploadDirectory(const QString &path)
{
    directory = path;
}

void network::threadStarted()
{
    routeProcess = new QProcess(this);
    connect(
        routeProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &network::processRouteResults);
    // Without this a missing "ip" would leave the network unreachable without a word.
    connect(routeProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            debug->log(
                QStringLiteral("\"ip route\" command could not be started: %1").arg(routeProcess->errorString()), 4);
    });

    const auto startTimer = [this](int interval, void (network::*slot)()) {
        auto *t = new QTimer(this);
        t->setInterval(interval);
        connect(t, &QTimer::timeout, this, slot);
        t->start();
    };
    startTimer(routeInterval, &network::checkNetworkAvailable);
    startTimer(passInterval, &network::sendData);
    startTimer(cleanInterval, &network::cleanup);
    sendImmediate = true;
}

void network::checkNetworkAvailable()
{
    if (routeProcess->state() != QProcess::NotRunning)
        return;
    debug->log(QStringLiteral("Checking available routes"), 4);
    routeProcess->start(QStringLiteral("ip"), { QStringLiteral("route") }, QIODevice::ReadWrite);
}

void network::processRouteResults(int exitCode)
{
    if (exitCode != 0) {
        debug->log(QStringLiteral("\"ip route\" command finished with code %1").arg(exitCode), 4);
        return;
    }
    const QStringList lines = QString::fromUtf8(routeProcess->readAllStandardOutput()).split(QLatin1Char('\n'));
    const bool found = std::any_of(
        lines.cbegin(), lines.cend(), [](const QString &line) { return line.contains(QLatin1String("default")); });
    if (found)
        debug->log(QStringLiteral("Default route found - network is accessible"), 4);
    else
        debug->log(QStringLiteral("No default route found - no internet access"), 4);
    accessible = found;
}

void network::actionRequest(netActionInfo action)
{
    auto *created = new netAction(action, actionIndex, actionDebug.get(), directory, killAfter);
    actionList.append(created);
    ++actionIndex;
    connect(created, &netAction::finished, this, &network::cleanup);
    connect(created, &netAction::transferEnded, this, &network::transferEnded);
    if (sendImmediate && accessible) {
        // At once when a slot is free, otherwise as soon as one is.
        waiting.append(created);
        fillSlots();
    }
    publishQueueLength();
}

void network::sendData()
{
    if (!accessible) {
        actionDebug->log(QStringLiteral("Network not accessible"), 2);
        return;
    }
    // Running transfers are supervised (and restarted when hung) without taking a
    // new slot; every other action waits its turn, newest first.
    waiting.clear();
    for (int i = actionList.size() - 1; i >= 0; --i) {
        netAction *action = actionList.at(i);
        if (inFlight.contains(action))
            action->doAction();
        else
            waiting.append(action);
    }
    fillSlots();
}

void network::fillSlots()
{
    // A transfer that cannot start ends inside doAction; its transferEnded must
    // not start a second round of this loop.
    if (filling)
        return;
    filling = true;
    while (inFlight.size() < transferLimit && !waiting.isEmpty())
        tryAction(waiting.takeFirst());
    filling = false;
}

void network::tryAction(netAction *action)
{
    action->doAction();
    if (action->isRunning())
        inFlight.insert(action);
}

void network::transferEnded()
{
    inFlight.remove(qobject_cast<netAction *>(sender()));
    if (accessible)
        fillSlots();
}

void network::cleanup()
{
    int removed = 0;
    int i = 0;
    while (i < actionList.size()) {
        netAction *action = actionList.at(i);
        if (!action->completedOK()) {
            ++i;
            continue;
        }
        cleanDebug->log(
            QStringLiteral("Network action cleanup: Removing action %1 of %2").arg(i).arg(actionList.size()), 2);
        actionList.removeAt(i);
        waiting.removeAll(action);
        inFlight.remove(action);
        // Clean-up runs inside the action's own finished(); destroy it once that returns.
        action->deleteLater();
        ++removed;
    }
    cleanDebug->log(
        QStringLiteral("Network action cleanup: Completed: %1 Remaining %2").arg(removed).arg(actionList.size()), 2);
    publishQueueLength();
}

void network::publishQueueLength()
{
    Q_EMIT resultAvailable(QStringLiteral("networkMessagesRemaining"), QVariant(int(actionList.size())));
}
