#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"
#include "iotHttpPost.h"
#include "netActionInfo.h"
#include "xmlElement.h"

class tst_iotHttpPost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void periodicUpload();
    void nothingToUpload_data();
    void nothingToUpload();
    void edgeSendsEveryKeyNamingIt_data();
    void edgeSendsEveryKeyNamingIt();
    void edgeOfUnnamedVariableIsSilent();
    void uriWithoutPlaceholder();
    void runsOnItsOwnThread();

private:
    // An uploader on the test thread, configured from the children given.
    iotHttpPost *make(const QString &children);
    static QByteArray values(const netActionInfo &action);

    QTemporaryDir state;
    datastore *store = nullptr;
    captureDebugClient *log = nullptr;
    iotHttpPost *uploader = nullptr;
};

void tst_iotHttpPost::initTestCase()
{
    // Needed for the spies to record the argument and for the queued delivery between threads in
    // the last test.
    qRegisterMetaType<netActionInfo>("netActionInfo");
    QVERIFY(state.isValid());
    qputenv("HESTAVAR_STATE_DIR", QFile::encodeName(state.path()));
}

void tst_iotHttpPost::init()
{
    store = new datastore();
    log = new captureDebugClient();
}

void tst_iotHttpPost::cleanup()
{
    // The uploader was given the store and the client, so it goes first.
    delete uploader;
    uploader = nullptr;
    delete store;
    delete log;
}

iotHttpPost *tst_iotHttpPost::make(const QString &children)
{
    // Call make once per test: a second call overwrites the only pointer that cleanup deletes.
    uploader = new iotHttpPost(store);
    uploader->debug->registerWithClient(log);
    uploader->configure(xmlElement(QStringLiteral("<sampler type=\"thingsboardjson\">%1</sampler>").arg(children)));
    return uploader;
}

QByteArray tst_iotHttpPost::values(const netActionInfo &action)
{
    // The search text is 9 characters long, and the last character of the message is its outer
    // closing brace. For {"x":1,"values":{"a":1}} at is 7 and the size 24, so 7 characters from 16
    // give {"a":1}. This holds only while values is the last member.
    const int at = action.msgData.indexOf("\"values\":");
    return at < 0 ? QByteArray() : action.msgData.mid(at + 9, action.msgData.size() - at - 10);
}

void tst_iotHttpPost::periodicUpload()
{
    store->store(QStringLiteral("roomTemp"), 21.5);
    store->store(QStringLiteral("pumpOn"), true);
    store->store(QStringLiteral("boilerOn"), false);
    make(QStringLiteral("<period>30</period><uri>http://h/api/v1/$APIKEY/telemetry?again=$APIKEY</uri>"
                        "<apikey>first</apikey><APIKEY>s3cret</APIKEY>"
                        "<key>roomTemp</key><key triggerVariable=\"pumpOn\">boilerOn</key><key>pumpOn</key>"));
    QSignalSpy spy(uploader, &iotHttpPost::networkAction);
    QVERIFY(spy.isValid());
    uploader->start();
    QVERIFY(spy.wait(5000));

    const auto action = spy.first().first().value<netActionInfo>();
    QCOMPARE(action.requestType, QStringLiteral("post"));
    QCOMPARE(action.dataType, QStringLiteral("application/json"));
    QCOMPARE(action.URI, QStringLiteral("http://h/api/v1/s3cret/telemetry?again=s3cret"));
    QCOMPARE(values(action), QByteArray("{\"roomTemp\":21.5,\"pumpOn\":1}"));
    QVERIFY(log->contains(QStringLiteral("Taking IOT Sample")));
    QVERIFY(log->contains(QStringLiteral("Upload URL = http://h/api/v1/$APIKEY/telemetry?again=$APIKEY")));
    // The body, a batch of records at times, never goes into the log.
    for (const QString &text : log->texts())
        QVERIFY2(!text.contains(QString::fromUtf8(action.msgData)), qPrintable(text));
    for (const QString &text : log->texts())
        QVERIFY2(!text.contains(QLatin1String("s3cret")), qPrintable(text));
}

void tst_iotHttpPost::nothingToUpload_data()
{
    QTest::addColumn<QString>("keys");
    QTest::newRow("every key has a trigger") << "<key triggerVariable=\"pump\">a</key>";
    QTest::newRow("no key in the store") << "<key>absent</key>";
    // The value 5u is stored as an unsigned integer, a type the uploader leaves out, so nothing
    // remains to send.
    QTest::newRow("only an unsigned value") << "<key>count</key>";
}

void tst_iotHttpPost::nothingToUpload()
{
    QFETCH(QString, keys);
    store->store(QStringLiteral("a"), 1);
    store->store(QStringLiteral("count"), 5u);
    make(QStringLiteral("<period>20</period><uri>u</uri>") + keys);
    QSignalSpy spy(uploader, &iotHttpPost::networkAction);
    uploader->start();
    QTRY_VERIFY_WITH_TIMEOUT(log->count(QStringLiteral("No data to upload")) >= 2, 5000);
    QCOMPARE(spy.count(), 0);
}

void tst_iotHttpPost::edgeSendsEveryKeyNamingIt_data()
{
    QTest::addColumn<bool>("rising");
    QTest::newRow("rising edge") << true;
    QTest::newRow("falling edge") << false;
}

void tst_iotHttpPost::edgeSendsEveryKeyNamingIt()
{
    QFETCH(bool, rising);
    // Starts at the opposite value, so storing rising below is a real change.
    store->store(QStringLiteral("demand"), !rising);
    store->store(QStringLiteral("flow"), 45.5);
    store->store(QStringLiteral("ret"), 30);
    store->store(QStringLiteral("room"), 20.0);
    // No period: only edges drive this uploader.
    make(QStringLiteral("<uri>u</uri><key>room</key>"
                        "<key triggerVariable=\"demand\" triggerEdge=\"rising\">flow</key>"
                        "<key triggerVariable=\"other\">room</key>"
                        "<key triggerVariable=\"demand\" triggerEdge=\"falling\">ret</key>"));
    QSignalSpy spy(uploader, &iotHttpPost::networkAction);
    uploader->start();
    store->store(QStringLiteral("demand"), rising);
    QCOMPARE(spy.count(), 1);
    // flow names the rising edge and ret the falling one, yet both go out in either row: the
    // variable decides, not the edge. room names another trigger or none and stays out.
    QCOMPARE(values(spy.first().first().value<netActionInfo>()), QByteArray("{\"flow\":45.5,\"ret\":30}"));
    // The same value again is no edge.
    store->store(QStringLiteral("demand"), rising);
    QCOMPARE(spy.count(), 1);
}

void tst_iotHttpPost::edgeOfUnnamedVariableIsSilent()
{
    store->store(QStringLiteral("flow"), 1.5);
    make(QStringLiteral("<uri>u</uri><key triggerVariable=\"demand\">flow</key>"));
    QSignalSpy spy(uploader, &iotHttpPost::networkAction);
    uploader->start();
    log->clear();
    // Names are compared with their case: Demand is not demand. Not even a "No data to upload"
    // line may appear.
    uploader->edgeTrigger(QStringLiteral("Demand"), true, true);
    uploader->edgeTrigger(QStringLiteral("elsewhere"), false, false);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(log->texts(), QStringList());
}

void tst_iotHttpPost::uriWithoutPlaceholder()
{
    store->store(QStringLiteral("t"), 1);
    make(QStringLiteral("<uri>http://x/y</uri><apikey>k</apikey><key triggerVariable=\"e\">t</key>"));
    QSignalSpy spy(uploader, &iotHttpPost::networkAction);
    uploader->start();
    uploader->edgeTrigger(QStringLiteral("e"), true, true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().value<netActionInfo>().URI, QStringLiteral("http://x/y"));
}

void tst_iotHttpPost::runsOnItsOwnThread()
{
    // As assembled: the uploader on a thread of its own, the store and the
    // receiver of its requests on this one.
    store->store(QStringLiteral("demand"), false);
    store->store(QStringLiteral("flow"), 2.5);
    make(QStringLiteral("<uri>u</uri><key triggerVariable=\"demand\">flow</key>"));
    QThread thread;
    uploader->moveToThread(&thread);
    connect(&thread, &QThread::started, uploader, &iotHttpPost::start);
    QList<netActionInfo> received;
    // With this as context the lambda runs on the test thread, so received needs no lock.
    connect(uploader, &iotHttpPost::networkAction, this, [&received](netActionInfo a) { received.append(a); });
    thread.start();
    // The edge connection is made in start, on the uploader's thread.
    QTRY_VERIFY_WITH_TIMEOUT(
        (store->store(QStringLiteral("demand"), !store->query(QStringLiteral("demand")).toBool()), !received.isEmpty()),
        5000);
    // The check above flips demand at each poll, since an edge stored before start has connected
    // is lost; so more than one upload may have arrived.
    QCOMPARE(values(received.first()), QByteArray("{\"flow\":2.5}"));
    // The thread must have ended before it is destroyed and before cleanup deletes the uploader
    // from this thread.
    thread.quit();
    QVERIFY(thread.wait(5000));
}

QTEST_GUILESS_MAIN(tst_iotHttpPost)
#include "tst_iotHttpPost.moc"
