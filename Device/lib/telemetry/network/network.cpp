#include "network.h"

#include <QFile>
#include <QTimer>

#include <algorithm>

#include "debugComponent.h"
#include "netAction.h"
#include "platform.h"
#include "repeatedFailure.h"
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
    // Without a first answer now, everything sent in the first interval would wait for it.
    checkNetworkAvailable();
}

void network::checkNetworkAvailable()
{
    debug->log(QStringLiteral("Checking available routes"), 4);
    // The kernel's IPv4 table, as "ip route" shows it, without a process every check.
    QFile routes(platform::path(QStringLiteral("/proc/net/route")));
    if (!routes.open(QIODevice::ReadOnly)) {
        debug->log(QStringLiteral("Cannot read routes from %1: %2").arg(routes.fileName(), routes.errorString()), 4,
            debugMessage::warning);
        return;
    }
    const bool found = hasDefaultRoute(routes.readAll());
    if (found)
        debug->log(QStringLiteral("Default route found - network is accessible"), 4);
    else
        debug->log(QStringLiteral("No default route found - no internet access"), 4);
    accessible = found;
}

bool network::hasDefaultRoute(const QByteArray &table)
{
    // After the heading line: interface, destination, gateway, flags, refcount,
    // use, metric, mask... in hexadecimal. A default route has destination and
    // mask 0 and is up (flag 0x1).
    const QList<QByteArray> lines = table.split('\n');
    return std::any_of(lines.cbegin() + (lines.isEmpty() ? 0 : 1), lines.cend(), [](const QByteArray &line) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool ok = false;
        return fields.size() >= 8 && fields.at(1) == "00000000" && fields.at(7) == "00000000"
            && (fields.at(3).toUInt(&ok, 16) & 0x1) != 0 && ok;
    });
}

void network::actionRequest(netActionInfo action)
{
    if (action.ticket && !(sendImmediate && accessible)) {
        // Its owner keeps the data; holding a copy here would only grow the queue.
        actionDebug->log(QStringLiteral("Network not accessible"), 2);
        Q_EMIT actionOutcome(action.ticket, 0);
        return;
    }
    std::unique_ptr<repeatedFailure> &failure = failures[action.URI];
    if (!failure)
        failure = std::make_unique<repeatedFailure>(actionDebug.get());
    auto *created = new netAction(action, actionIndex, actionDebug.get(), directory, failure.get(), killAfter);
    actionList.append(created);
    ++actionIndex;
    connect(created, &netAction::finished, this, &network::cleanup);
    connect(created, &netAction::transferEnded, this, &network::transferEnded);
    connect(created, &netAction::settled, this, &network::actionOutcome);
    connect(created, &netAction::settled, this, &network::cleanup);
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

void network::spoolLength(const QString &spool, int records)
{
    spooled.insert(spool, records);
    publishQueueLength();
}

void network::publishQueueLength()
{
    int remaining = 0;
    for (const netAction *action : qAsConst(actionList)) {
        if (!action->request().spooled)
            ++remaining;
    }
    for (const int records : qAsConst(spooled))
        remaining += records;
    Q_EMIT resultAvailable(QStringLiteral("networkMessagesRemaining"), QVariant(remaining));
}
