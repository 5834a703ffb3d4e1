/*
 * Drives an iotHttpPost uploader by hand and checks what becomes of each telemetry record: sent
 * live, kept in the spool on disk, sent again in batches, or dropped. Nothing goes over a network:
 * tick stores a value and has one sample taken, the networkAction signal puts the request into a
 * list, and answer reports a status under the request's ticket. Time is the field clockMs, which
 * moves only when a test changes it. The stored value numbers the records, so a request body shows
 * which ones it holds and in what order. cleanup ends the uploader before the store, log and
 * folder it works with.
 */
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

#include "alarmRegistry.h"
#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"
#include "fileSystem.h"
#include "iotHttpPost.h"
#include "netActionInfo.h"
#include "xmlElement.h"

namespace
{

// A medium with no room left.
class fullMedium : public fileSystem
{
public:
    // Fails as a full disk does, with -1 and errno; the error text expected in the log comes from
    // that code. Only write is replaced, the other operations are inherited.
    ssize_t write(int, const void *, size_t) override
    {
        errno = ENOSPC;
        return -1;
    }
};

} // namespace

// The uploader's delivery rules against a stand-in network worker: the test
// receives every request and answers it with the status it chooses.
class tst_telemetryDelivery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void answerDecidesWhatHappens_data();
    void answerDecidesWhatHappens();
    void pauseDoublesUpToAnHour();
    void persistentFaultLogsAHandful_data();
    void persistentFaultLogsAHandful();
    void drainIsOldestFirstInBatchesWhileLiveFlows();
    void onlyTakenRecordsAreRemovedAcrossRestart();
    void hangingServerHoldsFewRecordsInMemory();
    void withoutSpoolTheWorkerKeepsRequests();
    void droppedRecordsArePublished();

private:
    void makeUploader(const QString &extra = QString());
    // One periodic sample, as the timer would take it.
    void tick();
    netActionInfo takeRequest();
    void answer(const netActionInfo &request, int status);
    static QList<int> sequence(const QByteArray &body);

    // Holds the spool. It lasts for the whole test, so a second uploader finds the records the
    // first one left.
    std::unique_ptr<QTemporaryDir> state;
    std::unique_ptr<datastore> store;
    std::unique_ptr<captureDebugClient> log;
    std::unique_ptr<iotHttpPost> uploader;
    // Requests in the order they were sent. One that is cleared away instead of answered stays
    // open for the uploader.
    QList<netActionInfo> requests;
    qint64 clockMs = 0;
    // Number of the next record, and so also the count of records since init, which some tests
    // compare with the spool.
    int seq = 0;
};

void tst_telemetryDelivery::initTestCase()
{
    qRegisterMetaType<netActionInfo>("netActionInfo");
}

void tst_telemetryDelivery::init()
{
    state = std::make_unique<QTemporaryDir>();
    QVERIFY(state->isValid());
    // Set before an uploader exists, so its spool lands in the new folder and no test sees the
    // records of another.
    qputenv("HESTAVAR_STATE_DIR", QFile::encodeName(state->path()));
    store = std::make_unique<datastore>();
    log = std::make_unique<captureDebugClient>();
    clockMs = 1000;
    seq = 0;
    requests.clear();
}

void tst_telemetryDelivery::cleanup()
{
    uploader.reset();
    store.reset();
    log.reset();
    state.reset();
}

// Replaces the uploader by a new one on the same store, log and folder, so a second call within a
// test acts as a restart. extra is added to the configuration as further elements.
void tst_telemetryDelivery::makeUploader(const QString &extra)
{
    // Assigning the new object alone would build it while the old one still lived, and two
    // uploaders would share one spool folder.
    uploader.reset();
    uploader = std::make_unique<iotHttpPost>(store.get());
    uploader->debug->registerWithClient(log.get());
    // No period: the test takes each sample itself.
    uploader->configure(
        xmlElement(QStringLiteral("<sampler type=\"thingsboardjson\"><uri>http://h/api/v1/$APIKEY/telemetry</uri>"
                                  "<apikey>tok</apikey><key>seq</key>%1</sampler>")
                .arg(extra)));
    // Clock and signal are in place before start, so anything start does already runs on the
    // test's time and no request is missed.
    uploader->setClock([this]() { return clockMs; });
    // Both objects live in one thread, so the slot runs within the signal: a request is in the
    // list by the time the call that caused it returns.
    connect(uploader.get(), &iotHttpPost::networkAction, this, [this](netActionInfo a) { requests.append(a); });
    uploader->start();
}

// The value is stored first, so the sample carries it. takeSample is reached by name and, within
// one thread, runs before invokeMethod returns.
void tst_telemetryDelivery::tick()
{
    store->store(QStringLiteral("seq"), seq++);
    QVERIFY(QMetaObject::invokeMethod(uploader.get(), "takeSample"));
}

// With nothing waiting this gives a default request with ticket 0; answer fails the test on it,
// and the drain loop ends by it.
netActionInfo tst_telemetryDelivery::takeRequest()
{
    return requests.isEmpty() ? netActionInfo() : requests.takeFirst();
}

// Plays the worker's report, where status 0 means that no answer came. A 200 can make the uploader
// send its next batch within this call, so the list may grow meanwhile.
void tst_telemetryDelivery::answer(const netActionInfo &request, int status)
{
    QVERIFY(request.ticket != 0);
    uploader->actionOutcome(request.ticket, status);
}

// A body is one object or an array of them; a single object is wrapped so that one loop reads
// both. For example {"values":{"seq":7}} gives the list 7.
QList<int> tst_telemetryDelivery::sequence(const QByteArray &body)
{
    QList<int> out;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonArray records = doc.isArray() ? doc.array() : QJsonArray { doc.object() };
    for (const QJsonValue &r : records)
        out.append(r.toObject().value(QStringLiteral("values")).toObject().value(QStringLiteral("seq")).toInt());
    return out;
}

// The rows fall into three groups: a 2xx takes the record, an HTTP error keeps it and pauses
// uploads, and no answer keeps it without a pause. Of the errors, 401, 403 and 404 also raise the
// alarm, while 429 and 503 do not.
void tst_telemetryDelivery::answerDecidesWhatHappens_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("alarm");
    QTest::newRow("200 taken") << 200 << false << false << "";
    QTest::newRow("204 taken") << 204 << false << false << "";
    QTest::newRow("401 revoked token") << 401 << true << true << "Telemetry refused (HTTP 401)";
    QTest::newRow("403 forbidden") << 403 << true << true << "Telemetry refused (HTTP 403)";
    QTest::newRow("404 unknown device") << 404 << true << true << "Telemetry refused (HTTP 404)";
    QTest::newRow("429 rate limit") << 429 << true << true << "";
    QTest::newRow("503 server busy") << 503 << true << true << "";
    QTest::newRow("no answer") << 0 << true << false << "";
}

// Follows record 0 from the answer to its live request into the next period and, if it was kept,
// to the batch that delivers it.
void tst_telemetryDelivery::answerDecidesWhatHappens()
{
    QFETCH(int, status);
    QFETCH(bool, kept);
    QFETCH(bool, paused);
    QFETCH(QString, alarm);
    makeUploader();
    QSignalSpy spooled(uploader.get(), &iotHttpPost::spoolLength);
    QVERIFY(spooled.isValid());
    tick();
    const netActionInfo live = takeRequest();
    QCOMPARE(sequence(live.msgData), QList<int>({ 0 }));
    QVERIFY(!live.spooled);
    answer(live, status);
    QCOMPARE(uploader->spool()->pending(), kept ? 1 : 0);
    QCOMPARE(uploader->backoff().waiting(), paused);
    QCOMPARE(uploader->backoff().delayMs(), paused ? 60000 : 0);
    QCOMPARE(store->query(QStringLiteral("alarmTelemetryRefused")).toBool(), !alarm.isEmpty());
    QCOMPARE(store->query(QStringLiteral("alarmText")).toString(), alarm);
    // The signal's second argument has to agree with the number of records pending.
    if (kept)
        QCOMPARE(spooled.last().at(1).toInt(), 1);

    // The next period: refused or busy, nothing goes out at all; unreachable,
    // the new record goes straight to disk and the oldest batch is tried;
    // taken, the new record goes out live.
    tick();
    if (paused) {
        QVERIFY(requests.isEmpty());
        QCOMPARE(uploader->spool()->pending(), 2);
        // Exactly the length of the first pause: once 60000 ms have passed it counts as over.
        clockMs += 60000;
        tick();
    }
    const netActionInfo next = takeRequest();
    // One request in each case: the live record if nothing was kept, otherwise the spooled batch
    // alone.
    QVERIFY(requests.isEmpty());
    if (!kept) {
        QCOMPARE(sequence(next.msgData), QList<int>({ 1 }));
        return;
    }
    QVERIFY(next.spooled);
    // After a pause three records exist: 0 was refused, 1 was taken during the pause and 2 at its
    // end. Without a pause there are just 0 and 1.
    QCOMPARE(sequence(next.msgData), paused ? QList<int>({ 0, 1, 2 }) : QList<int>({ 0, 1 }));
    answer(next, 200);
    // A single 200 settles it all: the batch leaves the disk, the alarm and its text go, and no
    // pause is left.
    QCOMPARE(uploader->spool()->pending(), 0);
    QVERIFY(!store->query(QStringLiteral("alarmTelemetryRefused")).toBool());
    QCOMPARE(store->query(QStringLiteral("alarmText")).toString(), QString());
    QVERIFY(!uploader->backoff().waiting());
}

// Each round samples in the last millisecond of the pause, where nothing may go out, and again at
// its end, where one batch goes and is refused. The sixth pause is 1920000 ms; twice that would be
// 3840000, which is cut to 3600000.
void tst_telemetryDelivery::pauseDoublesUpToAnHour()
{
    makeUploader();
    tick();
    answer(takeRequest(), 401);
    QList<qint64> pauses { uploader->backoff().delayMs() };
    for (int i = 0; i < 8; ++i) {
        clockMs += uploader->backoff().delayMs() - 1;
        tick();
        QVERIFY2(requests.isEmpty(), "a request went out during the pause");
        ++clockMs;
        tick();
        const netActionInfo retry = takeRequest();
        QVERIFY(retry.spooled);
        QVERIFY(requests.isEmpty()); // the batch probes alone; the new record waits on disk
        answer(retry, 401);
        pauses.append(uploader->backoff().delayMs());
    }
    QCOMPARE(pauses, QList<qint64>({ 60000, 120000, 240000, 480000, 960000, 1920000, 3600000, 3600000, 3600000 }));
    // Nothing is lost meanwhile: every record of the pauses is on disk.
    QCOMPARE(uploader->spool()->pending(), seq);
    QVERIFY(log->contains(QStringLiteral("Server answered HTTP 401; uploads pause for 60 s")));
}

// maxLines limits the lines shown for a whole fault, its end included. With the doubling pause the
// refusals fall at 0, 1, 3, 7, 15, 31, 63 and 123 minutes; the next would come at 183, after the
// three hours.
void tst_telemetryDelivery::persistentFaultLogsAHandful_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("mediumFull");
    QTest::addColumn<int>("hours");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<int>("maxLines");
    // The pause doubles from a minute to an hour: eight refusals in three hours.
    QTest::newRow("refused for three hours")
        << 401 << false << 3 << QStringList { "Server answered HTTP 401; uploads pause for 60 s" } << 5;
    QTest::newRow("busy for three hours")
        << 503 << false << 3 << QStringList { "Server answered HTTP 503; uploads pause for 60 s" } << 5;
    // Unreachable, and the spool's medium full: every record is lost, and told once.
    QTest::newRow("spool medium full for an hour")
        << 0 << true << 1
        << QStringList { "Telemetry spool write failed: No space left on device",
               "Telemetry record lost: the spool did not take it" }
        << 6;
}

// Keeps one fault going for hours, mends it and takes one more sample. The log must tell the fault
// at its start, sum it up by the hour and close it with one line.
void tst_telemetryDelivery::persistentFaultLogsAHandful()
{
    QFETCH(int, status);
    QFETCH(bool, mediumFull);
    QFETCH(int, hours);
    QFETCH(QStringList, first);
    QFETCH(int, maxLines);
    makeUploader();
    // Removes the messages of starting up, so the first lines compared below are those of the
    // fault.
    log->clear();
    fullMedium full;
    // Put in after makeUploader, so the spool is set up on a working medium and only later writes
    // fail.
    if (mediumFull)
        fileSystem::replace(&full);
    // A period of 30 s on the faked clock.
    const qint64 end = clockMs + qint64(hours) * 3600 * 1000;
    while (clockMs <= end) {
        tick();
        // During a pause there is nothing to answer. Otherwise this runs until the list is empty,
        // as an answer may itself bring a request.
        while (!requests.isEmpty())
            answer(takeRequest(), status);
        clockMs += 30000;
    }
    fileSystem::replace(nullptr);
    // Mended: once the pause is over the server takes what comes.
    clockMs += uploadBackoff::longestDelayMs;
    tick();
    // Each batch taken lets the next one go, so the loop works through what the fault left on
    // disk.
    while (!requests.isEmpty())
        answer(takeRequest(), 200);

    QStringList shown;
    for (const debugMessage &m : log->messages()) {
        if (m.level <= 1)
            shown.append(m.debugData);
    }
    QVERIFY2(shown.size() <= maxLines,
        qPrintable(QStringLiteral("%1 lines: %2").arg(shown.size()).arg(shown.mid(0, 10).join(" | "))));
    QCOMPARE(shown.mid(0, first.size()), first);
    QVERIFY2(!shown.filter(QStringLiteral(" more times in the last hour")).isEmpty(), qPrintable(shown.join(" | ")));
    // The closing line has to be the last one shown, so nothing more may be told of the fault
    // after its end.
    QVERIFY2(shown.last().contains(QStringLiteral(" - back after ")), qPrintable(shown.join(" | ")));
}

// Piles up a backlog, then lets the server take it while a live record passes by. The batches are
// 0 to 99, 100 to 199 and 200 to 250.
void tst_telemetryDelivery::drainIsOldestFirstInBatchesWhileLiveFlows()
{
    makeUploader(QStringLiteral("<batchsize>100</batchsize>"));
    // Leaving the live record 0 without an answer puts it on disk; from then on new records go
    // straight to the spool.
    tick();
    answer(takeRequest(), 0);
    // 250 records pile up while the server is unreachable; each period tries one batch.
    for (int i = 0; i < 249; ++i) {
        tick();
        // A batch without an answer stays on disk, so the next period tries the same oldest
        // records again. Record 0 and these 249 make the 250.
        answer(takeRequest(), 0);
        QVERIFY(requests.isEmpty());
    }
    QCOMPARE(uploader->spool()->pending(), 250);

    QList<int> drained;
    tick(); // record 250 is spooled; the batch of 0..99 goes
    netActionInfo batch = takeRequest();
    answer(batch, 200);
    drained += sequence(batch.msgData);
    // Taken: the next batch goes at once, and a live record does not wait for it.
    batch = takeRequest();
    // Sampled while the batch from 100 on is still open. The 200 just given ended the outage, so
    // this record goes out live again.
    tick();
    const netActionInfo live = takeRequest();
    QVERIFY(!live.spooled);
    QCOMPARE(sequence(live.msgData), QList<int>({ 251 }));
    answer(live, 200);
    // Ends at the default request with ticket 0, when a batch was taken and nothing is left to
    // send.
    while (batch.ticket) {
        QVERIFY(batch.spooled);
        QVERIFY(sequence(batch.msgData).size() <= 100);
        drained += sequence(batch.msgData);
        answer(batch, 200);
        batch = takeRequest();
    }
    // Record 251 is not in the list, because it went live and never was in the spool.
    QList<int> expected;
    for (int i = 0; i <= 250; ++i)
        expected.append(i);
    QCOMPARE(drained, expected);
    QCOMPARE(uploader->spool()->pending(), 0);
}

// Eight records reach the spool, 0 to 7. The first batch of three is taken and the second refused,
// so 8 - 3 = 5 remain, and a new uploader has to find just those.
void tst_telemetryDelivery::onlyTakenRecordsAreRemovedAcrossRestart()
{
    makeUploader(QStringLiteral("<batchsize>3</batchsize>"));
    for (int i = 0; i < 7; ++i) {
        tick();
        answer(takeRequest(), 0);
    }
    requests.clear();
    tick(); // a batch: 0, 1, 2
    answer(takeRequest(), 200);
    netActionInfo second = takeRequest(); // 3, 4, 5
    QCOMPARE(sequence(second.msgData), QList<int>({ 3, 4, 5 }));
    answer(second, 503);
    // A new run on the same folder: what was taken is never sent again.
    makeUploader(QStringLiteral("<batchsize>100</batchsize>"));
    QCOMPARE(uploader->spool()->pending(), 5);
    tick();
    // The pause after the 503 does not outlast the restart: the clock has not moved, yet record 8
    // goes live and the batch goes out beside it.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(sequence(requests.at(0).msgData), QList<int>({ 8 }));
    QCOMPARE(sequence(requests.at(1).msgData), QList<int>({ 3, 4, 5, 6, 7 }));
}

// Live requests go out up to maxLiveInFlight, later records go to the spool, and its oldest batch
// is sent once and not repeated while its answer is open.
void tst_telemetryDelivery::hangingServerHoldsFewRecordsInMemory()
{
    makeUploader();
    // No answer ever comes: beyond the few on their way, records wait on disk.
    for (int i = 0; i < 20; ++i)
        tick();
    QCOMPARE(requests.size(), iotHttpPost::maxLiveInFlight + 1); // and one batch
    // The records of the open batch still count as pending, since only an answer that takes them
    // removes them. Were the limit 4, there would be 5 requests and 16 records on disk.
    QCOMPARE(uploader->spool()->pending(), 20 - iotHttpPost::maxLiveInFlight);
    QVERIFY(requests.last().spooled);
}

// A spoolmax of 0 turns the spool off: there is no spool object, nothing is written to the folder,
// and the ticket is 0, which answer does not accept.
void tst_telemetryDelivery::withoutSpoolTheWorkerKeepsRequests()
{
    makeUploader(QStringLiteral("<spoolmax>0</spoolmax>"));
    tick();
    const netActionInfo request = takeRequest();
    QCOMPARE(request.ticket, quint64(0));
    QVERIFY(uploader->spool() == nullptr);
    QVERIFY(QDir(state->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Overfills a small spool and checks that the loss is counted and published in the store. The 201
// records carry more than 40000 characters of padding, several times what the limit allows.
void tst_telemetryDelivery::droppedRecordsArePublished()
{
    // 0.01 MB: about 10 KiB in segments of 4 KiB.
    makeUploader(QStringLiteral("<spoolmax>0.01</spoolmax><key>pad</key>"));
    // Stored once, but sampled again with each record because pad is a configured key.
    store->store(QStringLiteral("pad"), QString(200, QLatin1Char('p')));
    // The counter is there from the start as 0, so a reader of the store need not treat it as
    // missing.
    QCOMPARE(store->query(QStringLiteral("telemetryDropped")), QVariant(0));
    tick();
    answer(takeRequest(), 0);
    for (int i = 0; i < 200; ++i) {
        tick();
        // Thrown away unanswered, so no record is ever taken by the server and the spool can
        // shrink only by dropping.
        requests.clear();
    }
    const quint64 dropped = uploader->spool()->dropped();
    QVERIFY(dropped > 0);
    QCOMPARE(store->query(QStringLiteral("telemetryDropped")), QVariant(int(dropped)));
    // No record may vanish uncounted: each of the 201 is either still waiting or among the
    // dropped.
    QCOMPARE(quint64(uploader->spool()->pending()) + dropped, quint64(seq));
    // The cast cuts 10485.76 to 10485 bytes, and the spool has to be within that after all the
    // writes.
    QVERIFY(uploader->spool()->bytesOnDisk() <= qint64(0.01 * 1024 * 1024));
}

QTEST_GUILESS_MAIN(tst_telemetryDelivery)
#include "tst_telemetryDelivery.moc"
