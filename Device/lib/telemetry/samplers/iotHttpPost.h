#ifndef IOTHTTPPOST_H
#define IOTHTTPPOST_H

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

#include "netActionInfo.h"
#include "repeatedFailure.h"
#include "sampler.h"
#include "telemetrySpool.h"
#include "uploadBackoff.h"

// The ThingsBoard uploader: periodic uploads of the keys without a trigger
// variable, and an upload on every edge of a trigger variable. It only builds
// the requests; the network worker delivers them.
//
// A record the server did not take goes to an on-disk spool, which is sent in
// batches, oldest first, once the server answers again; live records keep going
// out meanwhile. A server that refuses (401/403/404) or is overloaded (429, 5xx)
// is left alone for a growing pause; an unreachable one is tried at every period.
class iotHttpPost : public sampler
{
    Q_OBJECT
public:
    static constexpr double defaultSpoolMegabytes = 64;
    static constexpr int defaultBatchSize = 100;
    // Live records on their way at once; more go to the spool, so a hanging server costs no memory.
    static constexpr int maxLiveInFlight = 8;

    explicit iotHttpPost(datastore *store, QObject *parent = nullptr);
    ~iotHttpPost() override;

    void configureSampler(QDomElement xml) override;
    // Monotonic milliseconds for the back-off and the drop log; before start().
    void setClock(std::function<qint64()> clock);

    // Null until start(), and when the spool is off or unusable.
    const telemetrySpool *spool() const { return recordSpool.get(); }
    const uploadBackoff &backoff() const { return pause; }

public Q_SLOTS:
    void start() override;
    void edgeTrigger(QString dataKey, QVariant dataValue, bool rising) override;
    // The network worker's answer to one of this uploader's requests.
    void actionOutcome(quint64 ticket, int status);

Q_SIGNALS:
    void networkAction(netActionInfo action);
    // Records held in the spool at `spool` (its folder).
    void spoolLength(const QString &spool, int records);

protected Q_SLOTS:
    void takeSample() override;

private:
    enum class answer { delivered, refused, busy, unreachable };

    // The configured keys whose trigger variable is `variable` (empty: the periodic ones).
    QStringList keysTriggeredBy(const QString &variable) const;
    void submit(const QByteArray &record);
    quint64 send(const QByteArray &body, bool spooled);
    void drain();
    void keep(const QByteArray &record);
    void settle(int status);
    void publishDropped(quint64 total);
    static answer classify(int status);
    QString spoolFolder() const;

    QString path;
    QString apiKey;
    double spoolMegabytes;
    int batchSize;
    std::function<qint64()> now;
    std::unique_ptr<telemetrySpool> recordSpool;
    uploadBackoff pause;
    // Live records on their way, by ticket: spooled if they are not taken.
    QHash<quint64, QByteArray> live;
    quint64 drainTicket;
    telemetrySpool::batch draining;
    // The last answer was a delivery; otherwise new records go to the spool at once.
    bool reachable;
    // Told once while they last, then counted.
    repeatedFailure lostRecords;
    repeatedFailure refusals;
};

#endif
