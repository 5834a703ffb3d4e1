/*
 * Turns stored values into ThingsBoard JSON and moves each record along one of two paths: sent
 * live with a copy held under its ticket, or appended to the spool and sent later in a batch.
 * Requests leave as networkAction signals, and actionOutcome() matches the answers by ticket. An
 * answer decides whether the records are let go or kept for another try, and sets the reachable
 * flag and the pause that gate the next sends. configureSampler() has to run before start(), which
 * builds the spool from the configured address and size.
 */
#include "iotHttpPost.h"

#include <QCryptographicHash>
#include <QDir>

#include <climits>

#include "alarmRegistry.h"
#include "configReport.h"
#include "crashPoint.h"
#include "datastore.h"
#include "debugComponent.h"
#include "monotonicClock.h"
#include "platform.h"
#include "thingsboardJson.h"
#include "xmlConfig.h"

namespace
{

const QString refusedAlarm = QStringLiteral("TelemetryRefused");

} // namespace

// The lambdas look up now at each call instead of copying it, so a clock given later to setClock()
// reaches the pause and both failure logs. reachable starts true, so the first record may go out
// live without a probing batch.
iotHttpPost::iotHttpPost(datastore *dataStore, QObject *parent)
    : sampler(dataStore, parent),
      spoolMegabytes(defaultSpoolMegabytes),
      batchSize(defaultBatchSize),
      now(&monotonicClock::ms),
      pause([this]() { return now(); }),
      drainTicket(0),
      reachable(true),
      lostRecords(debug.get(), [this]() { return now(); }),
      refusals(debug.get(), [this]() { return now(); })
{
    debug->configure(QStringLiteral("Thingsboard Sampler"), 301, -1);
}

iotHttpPost::~iotHttpPost() = default;

void iotHttpPost::configureSampler(QDomElement xml)
{
    configReport::declareKeys(xml,
        { QStringLiteral("uri"), QStringLiteral("apikey"), QStringLiteral("spoolmax"), QStringLiteral("batchsize") });
    for (const QDomElement &child : xmlConfig::children(xml)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("uri")) {
            path = child.text();
        } else if (key == QLatin1String("apikey")) {
            apiKey = child.text();
        } else if (key == QLatin1String("spoolmax")) {
            bool ok = false;
            const double megabytes = child.text().trimmed().toDouble(&ok);
            // Zero is accepted and switches the spool off, since start() builds one only above 0;
            // a negative or unreadable value becomes the default.
            spoolMegabytes = ok && megabytes >= 0 ? megabytes : defaultSpoolMegabytes;
            if (!ok || megabytes < 0) {
                const QString problem = QStringLiteral("Invalid spoolmax \"%1\", using %2 MB")
                                            .arg(child.text())
                                            .arg(defaultSpoolMegabytes);
                debug->log(problem);
                configReport::add(child, problem);
            }
        } else if (key == QLatin1String("batchsize")) {
            QString problem;
            batchSize = xmlConfig::readChecked(child, 1, defaultBatchSize, QStringLiteral("records"), &problem);
            if (!problem.isEmpty())
                debug->log(problem);
        }
    }
}

void iotHttpPost::setClock(std::function<qint64()> clock)
{
    now = std::move(clock);
}

QString iotHttpPost::spoolFolder() const
{
    // One spool per server address as configured (the token stays behind its
    // placeholder), so two uploaders never share one and a new token keeps the backlog.
    const QByteArray id = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    // The folder follows the uri text itself: editing it, even to another spelling of the same
    // server, starts a different spool.
    return QDir(platform::stateDirectory()).filePath(QStringLiteral("telemetry-") + QString::fromLatin1(id));
}

void iotHttpPost::start()
{
    if (spoolMegabytes > 0) {
        // Fractions of a megabyte count: 0.5 gives a limit of 524288 bytes.
        recordSpool = std::make_unique<telemetrySpool>(
            spoolFolder(), qint64(spoolMegabytes * 1024 * 1024), debug.get(), [this]() { return now(); });
        // Both signals are connected before open(), so whatever it reports while opening is heard.
        connect(recordSpool.get(), &telemetrySpool::pendingChanged, this,
            [this](int records) { Q_EMIT spoolLength(recordSpool->directory(), records); });
        connect(
            recordSpool.get(), &telemetrySpool::recordsDropped, this, [this](quint64 total) { publishDropped(total); });
        // Without a usable spool the worker keeps what is not delivered, in memory.
        if (recordSpool->open())
            publishDropped(0);
        else
            recordSpool.reset();
    }
    createSampleTimer();
    // Edges are let in only after the spool is settled, because submit() chooses its path by
    // whether recordSpool is set.
    connect(store, &datastore::edgeTrigger, this, &iotHttpPost::edgeTrigger);
    startSampleTimer();
}

// While the server is not reachable, submit() spools the new record and the drain() at the end
// sends the batch that finds out whether it is back. A sample without data still drains.
void iotHttpPost::takeSample()
{
    debug->log(QStringLiteral("Taking IOT Sample"), 2);
    const QByteArray body = thingsboardJson().buildMessage(store, keysTriggeredBy(QString()));
    if (body.isEmpty())
        debug->log(QStringLiteral("No data to upload"), 2);
    else
        submit(body);
    // The pace at which an unreachable server is tried again.
    drain();
}

void iotHttpPost::edgeTrigger(QString dataKey, QVariant dataValue, bool rising)
{
    Q_UNUSED(dataValue)
    Q_UNUSED(rising)
    // Every edge of the variable sends all the keys that name it, whatever their triggerEdge.
    const QByteArray body = thingsboardJson().buildMessage(store, keysTriggeredBy(dataKey));
    if (!body.isEmpty())
        submit(body);
}

void iotHttpPost::publishDropped(quint64 total)
{
    // An int, which telemetry and the screen carry; unsigned values are never uploaded.
    store->store(QStringLiteral("telemetryDropped"), int(qMin<quint64>(total, quint64(INT_MAX))));
}

// The two lists run in parallel: entry i of triggerVariableList belongs to key i of subscribeList,
// so it must be at least as long.
QStringList iotHttpPost::keysTriggeredBy(const QString &variable) const
{
    QStringList keys;
    for (int i = 0; i < subscribeList.size(); ++i) {
        if (triggerVariableList.at(i) == variable)
            keys.append(subscribeList.at(i));
    }
    return keys;
}

void iotHttpPost::submit(const QByteArray &record)
{
    if (!recordSpool) {
        send(record, false);
        return;
    }
    // Going out live needs a delivery as the last answer, no running pause and a free place: with
    // eight records on their way, the ninth is spooled.
    if (!reachable || pause.waiting() || live.size() >= maxLiveInFlight) {
        keep(record);
        return;
    }
    // The ticket is known only when send() returns, so the outcome must arrive after that;
    // actionOutcome() would not find a record answered from within the signal.
    live.insert(send(record, false), record);
}

quint64 iotHttpPost::send(const QByteArray &body, bool spooled)
{
    netActionInfo action;
    action.requestType = QStringLiteral("post");
    action.dataType = QStringLiteral("application/json");
    // The token goes into a copy; path keeps the placeholder, which the log line and spoolFolder()
    // use.
    action.URI = QString(path).replace(QStringLiteral("$APIKEY"), apiKey);
    action.msgData = body;
    action.spooled = spooled;
    if (recordSpool)
        action.ticket = netActionInfo::nextTicket();
    // The configured form keeps the token behind its placeholder in the log.
    // A healthy upload is no news at the default level, and its body (a whole
    // batch of spooled records) is never logged.
    debug->log(QStringLiteral("Upload URL = %1").arg(path), 2);
    Q_EMIT networkAction(action);
    return action.ticket;
}

// Needs a spool. submit() has already returned when there is none, and live is filled only past
// that check.
void iotHttpPost::keep(const QByteArray &record)
{
    if (recordSpool->append(record))
        lostRecords.succeeded();
    else
        lostRecords.failed(QStringLiteral("Telemetry record lost: the spool did not take it"), 0);
}

void iotHttpPost::drain()
{
    // One batch at a time: a second would be read from the same acknowledged position and send the
    // same records twice.
    if (!recordSpool || drainTicket || recordSpool->pending() == 0 || pause.waiting())
        return;
    draining = recordSpool->read(recordSpool->acknowledged(), batchSize);
    if (draining.records.isEmpty())
        return;
    // ThingsBoard's batch form: an array of {"ts":..,"values":{..}} objects.
    drainTicket = send('[' + draining.records.join(',') + ']', true);
}

void iotHttpPost::actionOutcome(quint64 ticket, int status)
{
    if (ticket != 0 && ticket == drainTicket) {
        // Cleared before anything else, as drain() returns at once while a ticket is set.
        drainTicket = 0;
        if (classify(status) == answer::delivered) {
            crashPoint::at("answer");
            // Only a delivery acknowledges the batch. After any other answer the next drain()
            // reads again from the same position.
            recordSpool->acknowledge(draining);
            draining = telemetrySpool::batch();
            settle(status);
            // Comes after settle(), which ends the pause that would stop it. With full batches of
            // 100, a backlog of 250 records leaves as 100, 100 and 50 without waiting for the
            // sample timer.
            drain();
            return;
        }
        draining = telemetrySpool::batch();
        settle(status);
        return;
    }
    const auto found = live.find(ticket);
    if (found == live.end())
        return; // another uploader's request
    const QByteArray record = found.value();
    live.erase(found);
    if (classify(status) != answer::delivered)
        keep(record);
    settle(status);
}

void iotHttpPost::settle(int status)
{
    switch (classify(status)) {
    case answer::delivered:
        reachable = true;
        pause.succeeded();
        refusals.succeeded();
        store->alarms().clear(refusedAlarm);
        break;
    case answer::refused:
        // Only a delivery clears this alarm; a busy or unreachable answer in between leaves it
        // standing.
        store->alarms().raise(refusedAlarm, QStringLiteral("Telemetry refused (HTTP %1)").arg(status));
        Q_FALLTHROUGH();
    case answer::busy:
        // After the pause one batch probes alone before live records follow.
        reachable = false;
        // Several requests can be on their way when the server starts refusing. Only an answer
        // that finds no pause running lengthens the back-off, so one burst of refusals counts
        // once.
        if (!pause.waiting()) {
            pause.failed();
            refusals.failed(QStringLiteral("Server refuses uploads"),
                QStringLiteral("Server answered HTTP %1; uploads pause for %2 s")
                    .arg(status)
                    .arg(pause.delayMs() / 1000),
                -1);
        }
        break;
    case answer::unreachable:
        // No pause is started here, so the next sample may try again.
        reachable = false;
        break;
    }
}

// The order matters: 404 must be caught as refused before the test for 300 and above, which makes
// 302, 429 and 500 busy. Whatever is left, such as 0 or a negative status, counts as unreachable.
iotHttpPost::answer iotHttpPost::classify(int status)
{
    if (status >= 200 && status < 300)
        return answer::delivered;
    if (status == 401 || status == 403 || status == 404)
        return answer::refused;
    // Other answers of the server (429, 5xx, any other error) ask it to be left alone a while.
    if (status >= 300)
        return answer::busy;
    return answer::unreachable;
}
