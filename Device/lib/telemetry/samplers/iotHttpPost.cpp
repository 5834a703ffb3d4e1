#include "iotHttpPost.h"

#include "configReport.h"
#include "datastore.h"
#include "debugComponent.h"
#include "thingsboardJson.h"
#include "xmlConfig.h"

iotHttpPost::iotHttpPost(datastore *dataStore, QObject *parent) : sampler(dataStore, parent)
{
    debug->configure(QStringLiteral("Thingsboard Sampler"), 301, -1);
}

void iotHttpPost::configureSampler(QDomElement xml)
{
    configReport::declareKeys(xml, { QStringLiteral("uri"), QStringLiteral("apikey") });
    for (const QDomElement &child : xmlConfig::children(xml)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("uri"))
            path = child.text();
        else if (key == QLatin1String("apikey"))
            apiKey = child.text();
    }
}

void iotHttpPost::start()
{
    createSampleTimer();
    connect(store, &datastore::edgeTrigger, this, &iotHttpPost::edgeTrigger);
    startSampleTimer();
}

void iotHttpPost::takeSample()
{
    debug->log(QStringLiteral("Taking IOT Sample"));
    const QByteArray body = thingsboardJson().buildMessage(store, keysTriggeredBy(QString()));
    if (body.isEmpty()) {
        debug->log(QStringLiteral("No data to upload"));
        return;
    }
    send(body);
}

void iotHttpPost::edgeTrigger(QString dataKey, QVariant dataValue, bool rising)
{
    Q_UNUSED(dataValue)
    Q_UNUSED(rising)
    // Every edge of the variable sends all the keys that name it, whatever their triggerEdge.
    const QByteArray body = thingsboardJson().buildMessage(store, keysTriggeredBy(dataKey));
    if (!body.isEmpty())
        send(body);
}

QStringList iotHttpPost::keysTriggeredBy(const QString &variable) const
{
    QStringList keys;
    for (int i = 0; i < subscribeList.size(); ++i) {
        if (triggerVariableList.at(i) == variable)
            keys.append(subscribeList.at(i));
    }
    return keys;
}

void iotHttpPost::send(const QByteArray &body)
{
    netActionInfo action;
    action.requestType = QStringLiteral("post");
    action.dataType = QStringLiteral("application/json");
    action.URI = QString(path).replace(QStringLiteral("$APIKEY"), apiKey);
    action.msgData = body;
    // The configured form keeps the token behind its placeholder in the log.
    debug->log(QStringLiteral("Upload URL = %1").arg(path), 1);
    debug->log(QStringLiteral("Upload Data = ") + QString::fromUtf8(body), 1);
    Q_EMIT networkAction(action);
}
