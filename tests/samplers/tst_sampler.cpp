/*
 * Checks what a sampler makes of its XML configuration, which text it logs for a reported edge,
 * and whether the configured period gets its timer running. Each test builds its own store and
 * sampler, configures it, starts it where the timer matters, and then reads either the getters or
 * the messages a debug client captured. That client has to be registered before the calls whose
 * messages are compared.
 */
#include <QTest>
#include <QTimer>

#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"
#include "sampler.h"
#include "xmlElement.h"

// A sampler that uses the base's timer without doing work of its own.
class probeSampler : public sampler
{
public:
    using sampler::sampler;
    // The timer is created before it is started. A period of zero or less is refused on the way,
    // so start() can return without a running timer.
    void start() override
    {
        createSampleTimer();
        startSampleTimer();
    }
    // The pointer is tested first, so this also answers false while no timer exists.
    bool timerRunning() const { return sampleTimer && sampleTimer->isActive(); }
};

class tst_sampler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commonKeys_data();
    void commonKeys();
    void edgeIsLogged_data();
    void edgeIsLogged();
    void periodDrivesBaseSample();
    void unusablePeriodIsRefused_data();
    void unusablePeriodIsRefused();
};

void tst_sampler::commonKeys_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<int>("period");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("triggers");
    QTest::addColumn<QList<int>>("edges");

    QTest::newRow("no keys") << "<sampler><period>500</period></sampler>" << 500 << QStringList() << QStringList()
                             << QList<int>();
    // Tag names match in either case and the last one wins: 60000 is read first, then PERIOD
    // replaces it with 250.
    QTest::newRow("second period counts") << "<sampler><period>60000</period><PERIOD>250</PERIOD></sampler>" << 250
                                          << QStringList() << QStringList() << QList<int>();
    QTest::newRow("period not a number") << "<sampler><period>soon</period></sampler>" << 0 << QStringList()
                                         << QStringList() << QList<int>();
    // Tags and edge words match in any case, but attribute names do not: triggervariable leaves e
    // without a variable. An unknown edge word such as sideways gives noEdge yet keeps the
    // variable, and d keeps its rising edge without one. The three lists run in parallel, one
    // entry for each key.
    QTest::newRow("every edge spelling")
        << "<sampler><key>outsideTemp</key>"
           "<key triggerVariable=\"boilerDemand\" triggerEdge=\"Rising\">boilerOn</key>"
           "<Key triggerVariable=\"pump\" triggerEdge=\"FALLING\">a</Key>"
           "<key triggerVariable=\"pump\" triggerEdge=\"both\">b</key>"
           "<key triggerVariable=\"pump\" triggerEdge=\"sideways\">c</key>"
           "<key triggerEdge=\"rising\">d</key>"
           "<key triggervariable=\"ignored\">e</key></sampler>"
        << 0 << QStringList({ "outsideTemp", "boilerOn", "a", "b", "c", "d", "e" })
        << QStringList({ "", "boilerDemand", "pump", "pump", "pump", "", "" })
        << QList<int>({ sampler::noEdge, sampler::risingEdge, sampler::fallingEdge, sampler::bothEdges, sampler::noEdge,
               sampler::risingEdge, sampler::noEdge });
    QTest::newRow("key text as written, other children ignored")
        << "<sampler><uri>x</uri><key> Spaced Key </key></sampler>" << 0 << QStringList({ " Spaced Key " })
        << QStringList({ "" }) << QList<int>({ sampler::noEdge });
}

void tst_sampler::commonKeys()
{
    QFETCH(int, period);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, triggers);
    QFETCH(QList<int>, edges);
    QFETCH(QString, xml);
    datastore store;
    probeSampler s(&store);
    s.configure(xmlElement(xml));
    QCOMPARE(s.period(), period);
    QCOMPARE(s.keys(), keys);
    QCOMPARE(s.triggerVariables(), triggers);
    QCOMPARE(s.triggerEdges(), edges);
}

void tst_sampler::edgeIsLogged_data()
{
    QTest::addColumn<bool>("rising");
    QTest::addColumn<QString>("text");
    QTest::newRow("rising") << true << "Rising edge seen on - pump";
    QTest::newRow("falling") << false << "Falling edge seen on - pump";
}

void tst_sampler::edgeIsLogged()
{
    QFETCH(bool, rising);
    QFETCH(QString, text);
    datastore store;
    probeSampler s(&store);
    captureDebugClient log;
    s.debug->registerWithClient(&log);
    // The second argument is true in both rows, so the text must follow the last one alone.
    s.edgeTrigger(QStringLiteral("pump"), true, rising);
    QCOMPARE(log.messages().size(), 1);
    QCOMPARE(log.messages().first().debugData, text);
    QCOMPARE(log.messages().first().level, 1u);
    QCOMPARE(log.messages().first().componentName, QStringLiteral("Sampler"));
}

void tst_sampler::periodDrivesBaseSample()
{
    datastore store;
    probeSampler s(&store);
    captureDebugClient log;
    s.debug->registerWithClient(&log);
    s.configure(xmlElement(QStringLiteral("<sampler><period>20</period></sampler>")));
    s.start();
    QVERIFY(s.timerRunning());
    // At a period of 20 ms the first tick is due long before 5000 ms; the limit only bounds a
    // failing run.
    QVERIFY(log.waitFor(QStringLiteral("Base class sampler\n"), 5000));
}

void tst_sampler::unusablePeriodIsRefused_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("text");
    // A missing period reads as 0 and so shares its text with an explicit zero, while -5 is
    // reported as written.
    QTest::newRow("missing") << "<sampler/>"
                             << "No sample period configured (period 0 ms): periodic sampling is off";
    QTest::newRow("zero") << "<sampler><period>0</period></sampler>"
                          << "No sample period configured (period 0 ms): periodic sampling is off";
    QTest::newRow("negative") << "<sampler><period>-5</period></sampler>"
                              << "No sample period configured (period -5 ms): periodic sampling is off";
}

void tst_sampler::unusablePeriodIsRefused()
{
    QFETCH(QString, xml);
    QFETCH(QString, text);
    datastore store;
    probeSampler s(&store);
    captureDebugClient log;
    s.debug->registerWithClient(&log);
    s.configure(xmlElement(xml));
    s.start();
    QVERIFY(!s.timerRunning());
    // The whole list is compared, so configure() and start() together may log this one message and
    // no other.
    QCOMPARE(log.texts(), QStringList({ text }));
}

QTEST_GUILESS_MAIN(tst_sampler)
#include "tst_sampler.moc"
