/*
 * Tests how an instrument reads its XML block, binds to a listed interface, publishes results
 * under a prefix, opens its port and checks that port on a timer. Most tests give a
 * probeInstrument the datastore and an interface list, configure it with an element from parse(),
 * then compare probed state, emitted signals or captured debug lines. Configuring comes before
 * start(), because it binds the interface that start() opens. init() and cleanup() rebuild the
 * datastore and two stock interfaces around every test run; tests that steer opening or errors
 * pass a list holding their own scriptedInterface.
 */
#include <QDomDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"
#include "i2cInterface.h"
#include "instrument.h"
#include "interface.h"
#include "serialInterface.h"
#include "tcpInterface.h"

// Exposes what the base keeps for its subclasses.
class probeInstrument : public instrument
{
public:
    using instrument::instrument;
    QString prefix() const { return storagePrepend; }
    interface *usedInterface() const { return iface; }
    QDomElement element() const { return configXML; }
    // Goes through decoderResult(), so a test can publish a reading without any decoder or port
    // traffic.
    void publish(const QString &key, const QVariant &value) { decoderResult(key, value); }
    QTimer *healthCheck() const { return commsHealthCheck; }
};

// A channel whose opening and error text the test decides.
class scriptedInterface : public interface
{
public:
    // Returned by each open() call. It can be changed between calls, so a port may open at start
    // and then fail on the reconnect.
    bool opens = false;
    QString error;
    // Counts attempts, not successes: a refused open() raises it too.
    int opened = 0;
    bool open(QIODevice::OpenMode) override
    {
        ++opened;
        return opens;
    }
    QString errorString() override { return error; }
};

class tst_instrument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void commonKeys_data();
    void commonKeys();
    void notAnInstrumentBlock();
    void publishesUnderPrefix();
    void interfaceResultsArePrefixed();
    void defaultStartWithoutInterface();
    void defaultStartOpensTheInterface_data();
    void defaultStartOpensTheInterface();
    void healthCheck_data();
    void healthCheck();
    void byteStreamServesOneInstrument_data();
    void byteStreamServesOneInstrument();
    void socketErrorsCanBeQueued();

private:
    static QDomElement parse(const QString &xml);
    // Owned by the fixture; instruments under test only get a pointer to the list.
    QList<interface *> interfaces;
    datastore *store = nullptr;
};

QDomElement tst_instrument::parse(const QString &xml)
{
    static QDomDocument doc; // elements keep their document alive through it
    doc.setContent(xml);
    return doc.documentElement();
}

void tst_instrument::init()
{
    // Qt Test calls init() before every test function and again before every data row, so no row
    // sees results or bindings left by another.
    store = new datastore();
    for (const char *n : { "bus1", "bus2" }) {
        auto *i = new interface();
        i->configure(parse(QStringLiteral("<interface><name>%1</name></interface>").arg(QLatin1String(n))));
        // The order matters: bus1 is at index 0, which interfaceResultsArePrefixed() relies on.
        interfaces << i;
    }
}

void tst_instrument::cleanup()
{
    // The instruments are locals of the test functions, so they are already gone when the
    // interfaces and the datastore are deleted here.
    qDeleteAll(interfaces);
    // qDeleteAll() leaves the dangling pointers in the list; without clear() the next init() would
    // append behind them.
    interfaces.clear();
    delete store;
}

void tst_instrument::commonKeys_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("iface");
    // Whether the instrument still holds its XML element after configure().
    QTest::addColumn<bool>("kept");

    QTest::newRow("name, prefix and interface")
        << "<instrument><name>Boiler "
           "card</name><dataprepend>card1</dataprepend><interface>bus1</interface></instrument>"
        << "Boiler card"
        << "card1"
        << "bus1" << true;
    // The name stands before the active tag and is still taken, while the prefix and interface
    // after it stay empty and the element is not kept.
    QTest::newRow("active FALSE stops reading") << "<instrument><name>A</name><active>FALSE</active><dataprepend>x</"
                                                   "dataprepend><interface>bus1</interface></instrument>"
                                                << "A"
                                                << ""
                                                << "" << false;
    QTest::newRow("active true is no stop")
        << "<instrument><active>true</active><dataprepend>x</dataprepend></instrument>"
        << "Instrument"
        << "x"
        << "" << true;
    // A name that matches no listed interface leaves the instrument without one, yet the rest of
    // the block is accepted and the element is kept.
    QTest::newRow("unknown interface")
        << "<instrument><interface>nosuch</interface><power><pin>4</pin></power></instrument>"
        << "Instrument"
        << ""
        << "" << true;
    QTest::newRow("tags in any case, values exact")
        << "<Instrument><Name>Mixed Case</Name><DATAPREPEND>Pre</DATAPREPEND></Instrument>"
        << "Mixed Case"
        << "Pre"
        << "" << true;
    // Both names exist in the list, so bus1 is matched first and then replaced by bus2.
    QTest::newRow("last interface decides")
        << "<instrument><interface>bus1</interface><interface>bus2</interface></instrument>"
        << "Instrument"
        << ""
        << "bus2" << true;
}

void tst_instrument::commonKeys()
{
    QFETCH(QString, xml);
    QFETCH(QString, name);
    QFETCH(QString, prefix);
    QFETCH(QString, iface);
    QFETCH(bool, kept);

    probeInstrument inst(store, &interfaces);
    inst.configure(parse(xml));
    QCOMPARE(inst.name, name);
    QCOMPARE(inst.prefix(), prefix);
    // No interface is turned into an empty string, which compares equal to the "" in the rows.
    QCOMPARE(inst.usedInterface() ? inst.usedInterface()->name() : QString(), iface);
    QCOMPARE(!inst.element().isNull(), kept);
    // Binding also hangs the interface's debug component below the instrument's own.
    if (inst.usedInterface())
        QVERIFY(inst.debug->childComponents().contains(inst.usedInterface()->debug.get()));
}

void tst_instrument::notAnInstrumentBlock()
{
    probeInstrument inst(store, &interfaces);
    captureDebugClient log;
    // Registered before configure(), so that complaints made during configuration are captured.
    inst.debug->registerWithClient(&log);
    // No block at all is how the program makes its timers: nothing to complain about.
    inst.configure(QDomElement());
    QCOMPARE(log.count(QStringLiteral("This is not an instrument configuration block")), 0);
    inst.configure(parse(QStringLiteral("<sampler><name>x</name></sampler>")));
    // The log is not reset between the two calls, so going from 0 to 1 shows that the wrong tag
    // was reported exactly once.
    QCOMPARE(log.count(QStringLiteral("This is not an instrument configuration block")), 1);
    // The name inside the refused block must not be taken over: "x" is ignored and the defaults
    // stay.
    QCOMPARE(inst.name, QStringLiteral("Instrument"));
    QCOMPARE(inst.debug->name(), QStringLiteral("Instrument"));
    QCOMPARE(inst.debug->type(), 10000u);
}

void tst_instrument::publishesUnderPrefix()
{
    probeInstrument inst(store, &interfaces);
    inst.configure(parse(QStringLiteral("<instrument><dataprepend>card1</dataprepend></instrument>")));
    QSignalSpy spy(&inst, &instrument::resultAvailable);
    QVERIFY(spy.isValid());
    inst.publish(QStringLiteral("Pressure"), 1.5);
    QCOMPARE(spy.count(), 1);
    // Prefix and key are joined without a separator: "card1" and "Pressure" give "card1Pressure".
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("card1Pressure"));
    QCOMPARE(spy.at(0).at(1).toDouble(), 1.5);
}

void tst_instrument::interfaceResultsArePrefixed()
{
    probeInstrument inst(store, &interfaces);
    inst.configure(
        parse(QStringLiteral("<instrument><dataprepend>bsb</dataprepend><interface>bus1</interface></instrument>")));
    // Attached after configure(), so only what close() causes is counted.
    QSignalSpy spy(&inst, &instrument::resultAvailable);
    QVERIFY(spy.isValid());
    interfaces.at(0)->close(); // publishes commsState "Closed"
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("bsbcommsState"));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("Closed"));
}

void tst_instrument::defaultStartWithoutInterface()
{
    probeInstrument inst(store, &interfaces);
    captureDebugClient log;
    inst.debug->registerWithClient(&log);
    inst.configure(parse(QStringLiteral("<instrument/>")));
    inst.start();
    // Comparing the whole log also proves that configuring an empty block says nothing.
    QCOMPARE(log.texts(), QStringList({ "Interface not defined for instrument" }));
}

void tst_instrument::defaultStartOpensTheInterface_data()
{
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("opens") << true << QStringList();
    // The text after the dash is the port's errorString(). The same error is set in the row that
    // opens, where it must not be reported.
    QTest::newRow("fails") << false << QStringList({ "Failed to open instrument port - Permission denied" });
}

void tst_instrument::defaultStartOpensTheInterface()
{
    QFETCH(bool, opens);
    QFETCH(QStringList, expected);
    // Declared before the instrument, so it is destroyed after it; the instrument holds a pointer
    // to this port.
    scriptedInterface port;
    port.configure(parse(QStringLiteral("<interface><name>port</name></interface>")));
    port.opens = opens;
    port.error = QStringLiteral("Permission denied");
    QList<interface *> list { &port };
    probeInstrument inst(store, &list);
    captureDebugClient log;
    inst.debug->registerWithClient(&log);
    inst.configure(parse(QStringLiteral("<instrument><interface>port</interface></instrument>")));
    inst.start();
    // Holds for both rows: start() tries once and does not retry after a failure.
    QCOMPARE(port.opened, 1);
    QCOMPARE(log.texts(), expected);
    // The health check is made ready but left to a subclass to start.
    QVERIFY(inst.healthCheck());
    QCOMPARE(inst.healthCheck()->interval(), 5000);
    QVERIFY(!inst.healthCheck()->isActive());
}

void tst_instrument::healthCheck_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("reopens");
    QTest::addColumn<QStringList>("expected");
    // The first two lines, label and error text, appear on every check; only a real error adds the
    // three lines about reconnecting.
    QTest::newRow("no error") << "No error" << true << QStringList({ "Instrument port error string:", "No error" });
    QTest::newRow("timeout is no fault") << "Operation timed out" << true
                                         << QStringList({ "Instrument port error string:", "Operation timed out" });
    QTest::newRow("error, reopened") << "Device gone" << true
                                     << QStringList({ "Instrument port error string:", "Device gone",
                                            "Instrument port has an error - Device gone", "Trying to reconnect",
                                            "Successfully opened instrument port" });
    QTest::newRow("error, still failing")
        << "Device gone" << false
        << QStringList({ "Instrument port error string:", "Device gone", "Instrument port has an error - Device gone",
               "Trying to reconnect", "Failed to open instrument port" });
}

void tst_instrument::healthCheck()
{
    QFETCH(QString, error);
    QFETCH(bool, reopens);
    QFETCH(QStringList, expected);
    scriptedInterface port;
    port.configure(parse(QStringLiteral("<interface><name>port</name></interface>")));
    // The first open has to succeed, so that only the later check meets the error.
    port.opens = true;
    QList<interface *> list { &port };
    probeInstrument inst(store, &list);
    inst.configure(parse(QStringLiteral("<instrument><interface>port</interface></instrument>")));
    inst.start();
    // Created after start(), so the expected lists hold nothing but the output of the check.
    captureDebugClient log;
    inst.debug->registerWithClient(&log);
    port.error = error;
    port.opens = reopens;
    // What a subclass that wants the check does: start the timer.
    inst.healthCheck()->setInterval(1);
    // One check only: a repeating timer would fire again after 1 ms, adding log lines and further
    // open attempts.
    inst.healthCheck()->setSingleShot(true);
    inst.healthCheck()->start();
    // Runs the event loop until enough lines have arrived, for at most 10 seconds; the timer could
    // not fire without it.
    QTRY_VERIFY_WITH_TIMEOUT(log.texts().size() >= expected.size(), 10000);
    QCOMPARE(log.texts(), expected);
    // Rows with five expected lines include a reconnect, so open() ran twice, at start and in the
    // check. Rows with two lines leave it at one.
    QCOMPARE(port.opened, expected.size() > 2 ? 2 : 1);
}

void tst_instrument::byteStreamServesOneInstrument_data()
{
    QTest::addColumn<QString>("type");
    // Whether a second instrument may bind to an interface that already serves one.
    QTest::addColumn<bool>("shared");
    QTest::newRow("serial") << "serial" << false;
    QTest::newRow("tcp") << "tcp" << false;
    QTest::newRow("i2c bus") << "i2c" << true;
}

// A byte stream lives on the thread of the instrument that opens it; a second
// instrument would create children and start timers across threads.
void tst_instrument::byteStreamServesOneInstrument()
{
    QFETCH(QString, type);
    QFETCH(bool, shared);
    std::unique_ptr<interface> link;
    if (type == QLatin1String("serial"))
        link = std::make_unique<serialInterface>();
    else if (type == QLatin1String("tcp"))
        link = std::make_unique<tcpInterface>();
    else
        link = std::make_unique<i2cInterface>();
    link->configure(parse(QStringLiteral("<interface><name>link</name></interface>")));
    QList<interface *> links { link.get() };

    probeInstrument first(store, &links);
    probeInstrument second(store, &links);
    captureDebugClient log;
    // Only the second instrument is listened to, as it is the one that gets refused.
    second.debug->registerWithClient(&log);
    const QString xml = QStringLiteral("<instrument><name>%1</name><interface>link</interface></instrument>");
    first.configure(parse(xml.arg(QStringLiteral("first"))));
    first.configure(parse(xml.arg(QStringLiteral("first")))); // configuring again keeps it
    second.configure(parse(xml.arg(QStringLiteral("second"))));

    QCOMPARE(first.usedInterface(), link.get());
    // A refused instrument is left with no interface at all, while the first one keeps its link in
    // every row.
    QCOMPARE(second.usedInterface(), shared ? link.get() : nullptr);
    // The message names the instrument holding the link, here "first", not the one being refused.
    const QStringList refusal
        = { QStringLiteral("Interface link already serves instrument first; a byte stream serves one instrument") };
    QCOMPARE(log.texts(), shared ? QStringList() : refusal);
    // The refused attempt must not have moved the link's debug component away from the first
    // instrument.
    if (!shared)
        QCOMPARE(link->debug->parentComponent(), first.debug.get());
}

// Errors of a socket serving an instrument's thread are queued to the interface.
void tst_instrument::socketErrorsCanBeQueued()
{
    // Constructing the interface is all that is needed: by then the type must be registered, since
    // Qt can only queue a signal whose argument types the meta-type system knows.
    tcpInterface link;
    QVERIFY(QMetaType::type("QAbstractSocket::SocketError") != QMetaType::UnknownType);
}

// Supplies main() with an application object, which the timer in healthCheck() needs for its
// events. The moc include below is required because the Q_OBJECT class is defined in a source
// file.
QTEST_MAIN(tst_instrument)
#include "tst_instrument.moc"
