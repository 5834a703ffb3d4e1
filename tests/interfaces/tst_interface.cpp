/*
 * Checks how the interface base class wraps a byte stream: reading its settings, opening and
 * closing, retrying after a failed open, and closing the device once too many writes have failed.
 * A small subclass puts a QFile or QBuffer underneath, so a missing file or a read-only buffer
 * produces the failures. State changes come out as key and value pairs through resultAvailable,
 * which the tests collect with signal spies, while log texts go to a capture client. Retries run
 * on a timer and need the event loop, so those tests wait with the QTRY macros. The last tests
 * cover an interface without a stream and the forwarding of results to an instrument.
 */
#include <QBuffer>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "captureDebugClient.h"
#include "debugComponent.h"
#include "i2cInterface.h"
#include "instrument.h"
#include "interface.h"

namespace
{

// A byte-stream interface over any QIODevice the test supplies.
class streamInterface : public interface
{
public:
    // The tests pass devices from their own stack, declared before the interface, so the stream
    // outlives the interface and stays the property of the test.
    explicit streamInterface(QIODevice *device) { stream = device; }
};

// The children are inserted as raw XML, so one string can hold several settings or none. The
// caller keeps the document, and with it the tree, alive during configure().
QDomElement element(QDomDocument &doc, const QString &children)
{
    doc.setContent(QStringLiteral("<interface type=\"x\">%1</interface>").arg(children));
    return doc.documentElement();
}

// The delay in seconds and the word " seconds" are appended by the tests, so the full text is
// compared and not just its start.
const QString retryPrefix = QStringLiteral("Failed to open interface. Will try again in ");

// Picks the values sent under one key, in the order they were emitted. After a successful open,
// commsState gives a list with "Open" and commsFail a list with 0.
QVariantList results(const QSignalSpy &spy, const QString &key)
{
    QVariantList values;
    for (const QList<QVariant> &call : spy) {
        if (call.at(0).toString() == key)
            values << call.at(1);
    }
    return values;
}

} // namespace

// The fixture holds just the folder and the log capture. Each test builds its own interface on the
// stack, so it is gone before cleanup() deletes the capture client it reports to.
class tst_interface : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void configureKeys_data();
    void configureKeys();
    void retryMessage_data();
    void retryMessage();
    void retryComesAfterTimeout();
    void retryArmedFromAnotherThread();
    void openPublishesState();
    void reopenKeepsOneReadyRead();
    void failureLimit_data();
    void failureLimit();
    void deviceLessAnswers();
    void resultsReachInstrument();

private:
    QTemporaryDir *dir = nullptr;
    captureDebugClient *capture = nullptr;
};

void tst_interface::init()
{
    dir = new QTemporaryDir();
    QVERIFY(dir->isValid());
    capture = new captureDebugClient(10);
}

void tst_interface::cleanup()
{
    delete capture;
    delete dir;
}

void tst_interface::configureKeys_data()
{
    // The retry delay is not read directly; it is taken from the message of a failed open, in
    // seconds, so 2500 ms shows up as 2.5.
    QTest::addColumn<QString>("children");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("retryText");
    QTest::addColumn<QString>("warning"); // logged while configuring, empty for none

    const QString none;
    QTest::newRow("defaults") << QString() << "Interface"
                              << "30" << none;
    QTest::newRow("name taken as written") << "<Name>Bus 1</Name>"
                                           << "Bus 1"
                                           << "30" << none;
    QTest::newRow("reconnent in any case") << "<RECONNENT>2500</RECONNENT>"
                                           << "Interface"
                                           << "2.5" << none;
    QTest::newRow("reconnect is not the key") << "<reconnect>2500</reconnect>"
                                              << "Interface"
                                              << "30" << none;
    // A delay below 1 ms would retry without pause.
    QTest::newRow("not a number keeps the default") << "<reconnent>soon</reconnent>"
                                                    << "Interface"
                                                    << "30"
                                                    << "Invalid reconnent \"soon\", using 30000 ms";
    QTest::newRow("zero keeps the default") << "<reconnent>0</reconnent>"
                                            << "Interface"
                                            << "30"
                                            << "Invalid reconnent \"0\", using 30000 ms";
    QTest::newRow("negative keeps the default") << "<reconnent>-1</reconnent>"
                                                << "Interface"
                                                << "30"
                                                << "Invalid reconnent \"-1\", using 30000 ms";
    QTest::newRow("given twice, last wins") << "<reconnent>1000</reconnent><reconnent>4000</reconnent>"
                                            << "Interface"
                                            << "4" << none;
    // The nested rule must not be taken for a setting of the interface, and reading has to go on
    // to the name that follows.
    QTest::newRow("power passed over") << "<power><rule>x</rule></power><name>p</name>"
                                       << "p"
                                       << "30" << none;
}

void tst_interface::configureKeys()
{
    QFETCH(QString, children);
    QFETCH(QString, name);
    QFETCH(QString, retryText);
    QFETCH(QString, warning);

    // Opening a missing file for reading does not create it, so open() is certain to fail. A mode
    // with writing would create the file.
    QFile missing(dir->filePath(QStringLiteral("missing")));
    streamInterface iface(&missing);
    // Registered before configure(), since the warnings about a bad delay are logged there.
    iface.debug->registerWithClient(capture);
    QDomDocument doc;
    iface.configure(element(doc, children));
    QCOMPARE(iface.name(), name);

    QVERIFY(!iface.open(QIODevice::ReadOnly));
    // The warning comes from configure() and the retry message from open(), so they must appear in
    // this order, with nothing else in the log.
    QStringList expected = warning.isEmpty() ? QStringList() : QStringList { warning };
    expected.append(retryPrefix + retryText + QStringLiteral(" seconds"));
    QCOMPARE(capture->texts(), expected);
}

// Milliseconds are shown as seconds without trailing zeros. The row 1234567 needs seven
// significant digits; formatting with Qt's default of six would give 1234.57.
void tst_interface::retryMessage_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("seconds");
    QTest::newRow("30000") << 30000 << "30";
    QTest::newRow("2500") << 2500 << "2.5";
    QTest::newRow("1234567") << 1234567 << "1234.567";
    QTest::newRow("100") << 100 << "0.1";
}

void tst_interface::retryMessage()
{
    QFETCH(int, timeoutMs);
    QFETCH(QString, seconds);
    QFile missing(dir->filePath(QStringLiteral("missing")));
    streamInterface iface(&missing);
    iface.debug->registerWithClient(capture);
    QDomDocument doc;
    iface.configure(element(doc, QStringLiteral("<reconnent>%1</reconnent>").arg(timeoutMs)));
    QSignalSpy spy(&iface, &interface::resultAvailable);
    QVERIFY(spy.isValid());

    QVERIFY(!iface.open(QIODevice::ReadOnly));
    QCOMPARE(capture->texts(), QStringList { retryPrefix + seconds + QStringLiteral(" seconds") });
    // A single failed open publishes one state, and the error text is the one of the underlying
    // file.
    QCOMPARE(results(spy, QStringLiteral("commsState")), QVariantList { QStringLiteral("Failed to open") });
    QCOMPARE(iface.errorString(), missing.errorString());
}

// The first open fails because the file is absent and starts the 2500 ms timer. Once the file
// exists, the retry succeeds without another call from the test.
void tst_interface::retryComesAfterTimeout()
{
    const QString path = dir->filePath(QStringLiteral("late"));
    QFile late(path);
    streamInterface iface(&late);
    iface.debug->registerWithClient(capture);
    QDomDocument doc;
    iface.configure(element(doc, QStringLiteral("<reconnent>2500</reconnent>")));
    QSignalSpy connected(&iface, &interface::interfaceConnected);
    QVERIFY(connected.isValid());

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!iface.open(QIODevice::ReadOnly));
    // The device appears; the timer's open() uses the stored mode.
    QFile create(path);
    // Has to happen before the delay is over; a retry that still found no file would log the
    // message a second time and break the count at the end.
    QVERIFY(create.open(QIODevice::WriteOnly));
    create.close();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 15000);
    // Qt's default timers may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 2300, qPrintable(QString::number(clock.elapsed())));
    // The test passed this mode to the first open() alone, so finding it here shows that the retry
    // remembered it.
    QCOMPARE(late.openMode(), QIODevice::ReadOnly);
    QCOMPARE(capture->count(retryPrefix + QStringLiteral("2.5 seconds")), 1);
}

void tst_interface::retryArmedFromAnotherThread()
{
    // Instruments open their interface from their own thread; the retry must
    // still fire, on the interface's thread.
    QFile missing(dir->filePath(QStringLiteral("missing")));
    streamInterface iface(&missing);
    iface.debug->registerWithClient(capture);
    QDomDocument doc;
    iface.configure(element(doc, QStringLiteral("<reconnent>100</reconnent>")));

    // The thread runs no event loop and ends right after the call. A timer living there could not
    // fire, so the retry has to be armed on the thread that owns the interface.
    QThread *caller = QThread::create([&iface]() { iface.open(QIODevice::ReadOnly); });
    caller->start();
    QVERIFY(caller->wait(10000));
    delete caller;
    // The first message comes from the calling thread and the next two from retries, so three
    // prove that a failed retry arms the timer again.
    QTRY_VERIFY_WITH_TIMEOUT(capture->count(retryPrefix + QStringLiteral("0.1 seconds")) >= 3, 15000);
}

void tst_interface::openPublishesState()
{
    QBuffer buffer;
    streamInterface iface(&buffer);
    QSignalSpy spy(&iface, &interface::resultAvailable);
    QSignalSpy connected(&iface, &interface::interfaceConnected);
    QVERIFY(spy.isValid() && connected.isValid());

    QVERIFY(iface.open(QIODevice::ReadWrite));
    QVERIFY(iface.isOpen());
    QCOMPARE(connected.count(), 1);
    QCOMPARE(results(spy, QStringLiteral("commsState")), QVariantList { QStringLiteral("Open") });
    // A successful open also publishes the failure count, reset to 0 and held as an unsigned
    // value.
    QCOMPARE(results(spy, QStringLiteral("commsFail")), QVariantList { 0u });

    iface.close();
    QVERIFY(!iface.isOpen());
    QCOMPARE(results(spy, QStringLiteral("commsState")).last().toString(), QStringLiteral("Closed"));
}

// Opening connects the stream's readyRead to the interface. If a second open added another
// connection, one write would be reported twice.
void tst_interface::reopenKeepsOneReadyRead()
{
    QBuffer buffer;
    streamInterface iface(&buffer);
    QVERIFY(iface.open(QIODevice::ReadWrite));
    iface.close();
    QVERIFY(iface.open());
    QSignalSpy ready(&iface, &interface::readyRead);
    QVERIFY(ready.isValid());
    QCOMPARE(iface.write("data"), qint64(4));
    // QBuffer announces written data through the event loop, so the signal arrives after write()
    // has returned.
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 5000);
    // Gives a duplicate signal time to arrive; without the wait the count of 1 could be read too
    // early.
    QTest::qWait(50);
    QCOMPARE(ready.count(), 1);
}

void tst_interface::failureLimit_data()
{
    QTest::addColumn<QString>("children");
    // Number of failed writes that are tolerated. The failure after them closes the device, so a
    // limit of 0 closes it on the first one.
    QTest::addColumn<int>("errorsBeforeClose");
    QTest::newRow("default limit") << QString() << 10;
    QTest::newRow("maxfailures 0") << "<maxfailures>0</maxfailures>" << 0;
    QTest::newRow("maxfailures 3") << "<MaxFailures>3</MaxFailures>" << 3;
}

void tst_interface::failureLimit()
{
    QFETCH(QString, children);
    QFETCH(int, errorsBeforeClose);
    // Opened for reading only, every write fails with -1.
    QBuffer buffer;
    streamInterface iface(&buffer);
    iface.debug->registerWithClient(capture);
    QDomDocument doc;
    // The short delay of 200 ms keeps the wait for the automatic re-open brief.
    iface.configure(element(doc, children + QStringLiteral("<reconnent>200</reconnent>")));
    QVERIFY(iface.open(QIODevice::ReadOnly));
    // Created after the open, so the "Open" state and the count of 0 from that open are not in the
    // lists below.
    QSignalSpy spy(&iface, &interface::resultAvailable);
    QVERIFY(spy.isValid());

    // Uses up the tolerance exactly. With a limit of 3, three writes fail, publish the counts 1, 2
    // and 3, and leave the device open.
    for (int i = 0; i < errorsBeforeClose; ++i)
        QCOMPARE(iface.write("x", 1), qint64(-1));
    QVERIFY(iface.isOpen());
    QCOMPARE(results(spy, QStringLiteral("commsFail")).size(), errorsBeforeClose);
    if (errorsBeforeClose > 0)
        QCOMPARE(results(spy, QStringLiteral("commsFail")).last().toUInt(), unsigned(errorsBeforeClose));
    // The pointer-only and byte-array forms return -1 too, but are not counted.
    QCOMPARE(iface.write(QByteArray("x")), qint64(-1));
    QCOMPARE(results(spy, QStringLiteral("commsFail")).size(), errorsBeforeClose);
    QVERIFY(!capture->contains(QStringLiteral("Number of acceptable comms failures exceeded, re-opening device")));

    // One failure above the limit, the fourth for a limit of 3: the device is closed within this
    // call, and the message and the "Closed" state each appear once.
    QCOMPARE(iface.write("x", 1), qint64(-1));
    QVERIFY(!iface.isOpen());
    QCOMPARE(capture->count(QStringLiteral("Number of acceptable comms failures exceeded, re-opening device")), 1);
    QCOMPARE(results(spy, QStringLiteral("commsState")), QVariantList { QStringLiteral("Closed") });

    // The timer re-opens with the stored mode and resets the count.
    QTRY_VERIFY_WITH_TIMEOUT(iface.isOpen(), 10000);
    QCOMPARE(results(spy, QStringLiteral("commsState")).last().toString(), QStringLiteral("Open"));
    QCOMPARE(results(spy, QStringLiteral("commsFail")).last().toUInt(), 0u);
    // The mask keeps the read and write bits and drops other mode flags, so what is compared is
    // the access the retry asked for.
    QCOMPARE(buffer.openMode() & QIODevice::ReadWrite, QIODevice::ReadOnly);
}

// The I2C interface has no stream behind it, so the stream calls must answer with neutral values.
// A write returns 0 and not -1, and as no result is published, it does not count as a comms
// failure either.
void tst_interface::deviceLessAnswers()
{
    i2cInterface bus;
    bus.debug->registerWithClient(capture);
    QSignalSpy spy(&bus, &interface::resultAvailable);
    QVERIFY(spy.isValid());

    QCOMPARE(bus.write("abc", 3), qint64(0));
    QCOMPARE(bus.write("abc"), qint64(0));
    // A null pointer has to be answered like the other writes, without being read.
    QCOMPARE(bus.write(static_cast<const char *>(nullptr)), qint64(0));
    QCOMPARE(bus.write(QByteArray("abc")), qint64(0));
    QVERIFY(!bus.waitForReadyRead(10));
    QVERIFY(!bus.waitForBytesWritten(10));
    QVERIFY(bus.readAll().isEmpty());
    QVERIFY(!bus.isOpen());
    QCOMPARE(bus.handle(), -1);
    QVERIFY(!bus.canReturnHandle());
    QVERIFY(!bus.open());
    QCOMPARE(spy.count(), 0);
    QVERIFY(capture->texts().isEmpty());

    // Without a device, the error text is the last thing the interface logged.
    QVERIFY(!bus.grabBus());
    QCOMPARE(bus.errorString(), QStringLiteral("Failed to grab I2C bus"));
}

void tst_interface::resultsReachInstrument()
{
    QBuffer buffer;
    streamInterface iface(&buffer);
    QDomDocument doc;
    // The name has to be set before the instrument is configured, because the instrument finds its
    // interface in the list by that name.
    iface.configure(element(doc, QStringLiteral("<name>bus1</name>")));
    QList<interface *> list { &iface };
    instrument inst(nullptr, &list);
    QDomDocument instDoc;
    instDoc.setContent(QStringLiteral(
        "<instrument type=\"x\"><dataprepend>card1</dataprepend><interface>bus1</interface></instrument>"));
    // Configured before the interface opens, so that the instrument is already listening when the
    // two results are published.
    inst.configure(instDoc.documentElement());
    QSignalSpy spy(&inst, &instrument::resultAvailable);
    QVERIFY(spy.isValid());

    QVERIFY(iface.open(QIODevice::ReadWrite));
    // One open gives two results, the state and then the failure count. The instrument puts its
    // dataprepend text in front of the key, so commsState arrives as card1commsState.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("card1commsState"));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("Open"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("card1commsFail"));
}

// A QCoreApplication is enough here: the timers and queued signals need an event loop but no
// display.
QTEST_GUILESS_MAIN(tst_interface)
#include "tst_interface.moc"
