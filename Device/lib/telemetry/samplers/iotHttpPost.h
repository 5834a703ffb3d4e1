#ifndef IOTHTTPPOST_H
#define IOTHTTPPOST_H

#include <QByteArray>
#include <QString>

#include "netActionInfo.h"
#include "sampler.h"

// The ThingsBoard uploader: periodic uploads of the keys without a trigger
// variable, and an upload on every edge of a trigger variable. It only builds
// the requests; the network worker delivers them.
class iotHttpPost : public sampler
{
    Q_OBJECT
public:
    explicit iotHttpPost(datastore *store, QObject *parent = nullptr);

    void configureSampler(QDomElement xml) override;

public Q_SLOTS:
    void start() override;
    void edgeTrigger(QString dataKey, QVariant dataValue, bool rising) override;

Q_SIGNALS:
    void networkAction(netActionInfo action);

protected Q_SLOTS:
    void takeSample() override;

private:
    // The configured keys whose trigger variable is `variable` (empty: the periodic ones).
    QStringList keysTriggeredBy(const QString &variable) const;
    void send(const QByteArray &body);

    QString path;
    QString apiKey;
};

#endif
