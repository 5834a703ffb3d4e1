#ifndef NETWORK_H
#define NETWORK_H

#include <QHash>
#include <QList>
#include <QSet>
#include <QThread>
#include <QVariant>

#include <map>
#include <memory>

#include "netActionInfo.h"

class debugComponent;
class netAction;
class repeatedFailure;

// The network worker: queues upload requests and delivers them with curl while
// a default route exists. The object lives on the thread that created it; its
// own thread only runs an idle event loop, and its started() sets the work going.
class network : public QThread
{
    Q_OBJECT
public:
    // Standard timing; tests shorten it with the setters before start().
    static const int routeCheckMs = 5000;
    static const int deliveryPassMs = 30000;
    static const int cleanupMs = 60000;
    static const int killAfterSeconds = 180;
    // Transfers running at the same time; the rest wait for a free slot.
    static const int maxTransfers = 4;

    explicit network(QObject *parent = nullptr);
    ~network() override;

    void setIntervals(int routeCheck, int deliveryPass, int cleanupInterval);
    void setKillAfter(int seconds);
    void setMaxTransfers(int count);
    void setUploadDirectory(const QString &path);
    QString uploadDirectory() const { return directory; }

    bool isAccessible() const { return accessible; }
    int queueLength() const { return actionList.size(); }
    int transfersRunning() const { return inFlight.size(); }

    const std::unique_ptr<debugComponent> debug;

public Q_SLOTS:
    void actionRequest(netActionInfo action);
    // Records a requester holds on disk; they count as remaining messages.
    void spoolLength(const QString &spool, int records);

Q_SIGNALS:
    void resultAvailable(QString key, QVariant value);
    // The one attempt of a request with a ticket is over: `status` is the HTTP
    // answer, 0 when none came (no route, no connection, curl failed).
    void actionOutcome(quint64 ticket, int status);

private Q_SLOTS:
    void threadStarted();
    void sendData();
    void cleanup();
    void checkNetworkAvailable();
    void transferEnded();

private:
    // Starts waiting actions while a slot is free.
    void fillSlots();
    void tryAction(netAction *action);
    void publishQueueLength();
    // Whether a /proc/net/route table holds a default route that is up.
    static bool hasDefaultRoute(const QByteArray &table);

    unsigned int actionIndex;
    bool sendImmediate;
    const std::unique_ptr<debugComponent> actionDebug;
    const std::unique_ptr<debugComponent> cleanDebug;
    // Set by each completed route check; nothing is sent until one has found a default route.
    bool accessible;
    QList<netAction *> actionList;
    // Actions of the current delivery pass not yet tried, newest first.
    QList<netAction *> waiting;
    QSet<netAction *> inFlight;
    bool filling;
    QString directory;
    QHash<QString, int> spooled;
    // Upload failures by address, so one server that is down neither floods the
    // log nor hides another one's failures.
    std::map<QString, std::unique_ptr<repeatedFailure>> failures;
    int routeInterval;
    int passInterval;
    int cleanInterval;
    int killAfter;
    int transferLimit;
};

#endif
