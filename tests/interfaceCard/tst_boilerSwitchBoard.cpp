/*
 * Tests a relay and sensor card's driver against a simulated card on a simulated I2C bus. A
 * fixture builds the card model, bus, interface list and store before each test; most tests then
 * call makeCard, which configures a board and by default starts it. A test sets registers or
 * injects a bus fault, calls takeSample for one poll, and compares the signals, relays, log lines
 * and alarms that follow. Readings reach the store by signal, and relay demands come back from the
 * store at the next poll. Two tests instead run the board on a worker thread, driven by its own
 * timer.
 */
#include <QDomDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>

#include "alarmRegistry.h"
#include "boilerSwitchBoard.h"
#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"
#include "i2cBusServer.h"
#include "i2cInterface.h"
#include "i2cVirtualProtocol.h"
#include "relayCardModel.h"
#include "virtualBus.h"

// Lets the fault enum travel in a QVariant, which the data tables need: addColumn and QFETCH with
// this type do not compile without it.
Q_DECLARE_METATYPE(i2cBusServer::fault)

namespace
{

// Any interface that is not a bus.
class otherInterface : public interface
{
public:
    // The name is what a configuration refers to, so an instrument asking for serial1 finds an
    // entry in the interface list, but one that is no I2C bus. noBus relies on that difference.
    otherInterface() { devName = QStringLiteral("serial1"); }
};

// Key and value pairs in the order they were emitted. A list rather than a map, so that a
// comparison also catches a wrong order, a key sent twice and a key too many.
typedef QList<QPair<QString, QVariant>> resultList;

// Reads the first two arguments of each recorded call, so the spy must watch resultAvailable,
// whose arguments are the key and its value.
resultList resultsOf(const QSignalSpy &spy)
{
    resultList list;
    for (const QList<QVariant> &call : spy)
        list << qMakePair(call.at(0).toString(), call.at(1));
    return list;
}

// Gives the keys alone, in emission order. An index found in this list is also the index of the
// call in the spy, which senseDebounce uses to fetch the value.
QStringList keysOf(const QSignalSpy &spy)
{
    QStringList keys;
    for (const QList<QVariant> &call : spy)
        keys << call.at(0).toString();
    return keys;
}

// The card sends 32-bit floats and the board publishes doubles. 3.9f widened is about 3.9000001,
// not the double 3.9, so expected values and limits go through the same widening. A limit written
// as plain 3.9 would reject the largest pressure that the board lets through.
double asCard(float v)
{
    return static_cast<double>(v);
}

} // namespace

// Qt Test runs the private slots, calling init and cleanup around every row of a data table and
// not just once per function. A slot ending in _data fills the table for the slot of the same
// name. State therefore never carries over from one row to the next, except through fields that
// cleanup leaves set.
class tst_boilerSwitchBoard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void identity();
    void channelNames();
    void periodKey_data();
    void periodKey();
    void onePollPublishesEveryKey();
    void rejectedReadings_data();
    void rejectedReadings();
    void senseDebounce_data();
    void senseDebounce();
    void demandDrivesRelays_data();
    void demandDrivesRelays();
    void defaultsAtStartAndStop();
    void relaysFoundAtStart_data();
    void relaysFoundAtStart();
    void readbackMissingAtStart();
    void otherCardLeavesRelaysAsFound();
    void cardSilentAtStart();
    void noBus_data();
    void noBus();
    void busFailures_data();
    void busFailures();
    void grabFailureSkipsRelayWrite();
    void offlineAfterFailedPolls_data();
    void offlineAfterFailedPolls();
    void relaysInSafeOrder_data();
    void relaysInSafeOrder();
    void writesAfterFailedReads_data();
    void writesAfterFailedReads();
    void unreadableRegister_data();
    void unreadableRegister();
    void registerNeverRead_data();
    void registerNeverRead();
    void queuedCallsRunBetweenPollsWithoutBus();
    void anyBytesStayInRange();
    void runsOnItsThread();

private:
    // Configured with the prefix card1 on bus1 and, unless `start` is false,
    // started (defaults written) with a period that never fires on its own.
    // The boiler's card unless `boilerCard` is false.
    boilerSwitchBoard *makeCard(
        const QString &extra = QString(), bool withBus = true, bool start = true, bool boilerCard = true);
    // Counts the lines whose component name and text both match exactly. Needed where two
    // components log the same text and a count by text alone would add them together.
    int messagesFrom(const QString &component, const QString &text) const;
    // Counts the read attempts on one register, retries included. Sees just what the server
    // recorded, so setRecording(true) has to come first.
    int readsOf(int reg) const;

    // The fixture owns these by raw pointer: init creates them and cleanup deletes them. The
    // exception is bus, which is obtained from wire and not deleted on its own.
    captureDebugClient *capture = nullptr;
    relayCardModel *card = nullptr;
    virtualBus *wire = nullptr;
    i2cInterface *bus = nullptr;
    otherInterface *other = nullptr;
    // Boards get the address of this list, not a copy, so it has to outlive them and must hold no
    // pointer to an interface that is gone.
    QList<interface *> interfaces;
    datastore *store = nullptr;
    boilerSwitchBoard *board = nullptr;
};

// The virtual bus has to be running before the card is put on its server and its interface is
// handed out. The list holds the real bus first and the other interface second, so looking up a
// bus by name has something wrong to find as well.
void tst_boilerSwitchBoard::init()
{
    capture = new captureDebugClient(10);
    card = new relayCardModel();
    wire = new virtualBus();
    QVERIFY(wire->start());
    wire->server()->addDevice(relayCardModel::defaultAddress, card);
    bus = wire->bus();
    other = new otherInterface();
    interfaces = { bus, other };
    store = new datastore();
}

void tst_boilerSwitchBoard::cleanup()
{
    // The board goes first, because it was given pointers to the store, the interface list and the
    // log client. The wire goes before the card, whose pointer its server holds. The client that
    // collects the log goes last, so nothing is left that could still write to it.
    delete board;
    // Some tests never set board, and the threaded ones delete it themselves. Deleting a null
    // pointer does nothing, while a stale pointer would be deleted a second time by the next
    // cleanup.
    board = nullptr;
    delete store;
    delete wire;
    delete card;
    delete other;
    delete capture;
}

// Builds a board in the order its calls need. The log client is registered before configure, so
// that complaints about configuration keys are captured, and setSwitchesBoiler comes before start,
// which decides what to do with the relays it finds. The result is also kept in board, so cleanup
// deletes it and the caller must not.
boilerSwitchBoard *tst_boilerSwitchBoard::makeCard(const QString &extra, bool withBus, bool start, bool boilerCard)
{
    board = new boilerSwitchBoard(store, &interfaces);
    board->debug->registerWithClient(capture);
    board->setRetryWait(1);
    board->setSwitchesBoiler(boilerCard);
    // Board and store live in the same thread here, so the signal calls store directly. Whatever a
    // poll publishes is in the store when takeSample returns, and the tests can query it without
    // running an event loop.
    connect(
        board, &instrument::resultAvailable, store, qOverload<const QString &, const QVariant &>(&datastore::store));
    QDomDocument doc;
    // Both parts go in with one arg call, which replaces %1 and %2 in a single pass, so a percent
    // sign inside extra is not taken for a place marker. The period is 3600000 ms, one hour, so
    // every poll a test sees is one it asked for with takeSample.
    doc.setContent(QStringLiteral("<instrument type=\"boilerswitchboard\"><dataprepend>card1</dataprepend>%1%2"
                                  "<period>3600000</period></instrument>")
            .arg(withBus ? QStringLiteral("<interface>bus1</interface>") : QString(), extra));
    board->configure(doc.documentElement());
    if (start)
        board->start();
    return board;
}

int tst_boilerSwitchBoard::messagesFrom(const QString &component, const QString &text) const
{
    int n = 0;
    for (const debugMessage &m : capture->messages()) {
        if (m.componentName == component && m.debugData == text)
            ++n;
    }
    return n;
}

int tst_boilerSwitchBoard::readsOf(int reg) const
{
    // Each read attempt is one combined transfer of the register byte and the read.
    int n = 0;
    // A failed read that is tried again shows up as another transfer. A register that uses up its
    // attempts therefore counts 5, and one accepted or dropped at the first answer counts 1.
    for (const i2cBusServer::transfer &t : wire->server()->transfers()) {
        if (t.op == i2cVirtualProtocol::opWriteRead && t.written == QByteArray(1, static_cast<char>(reg)))
            ++n;
    }
    return n;
}

void tst_boilerSwitchBoard::identity()
{
    // Built by hand and on the stack, since makeCard would set a prefix. Nothing connects it to
    // the store, so its readings reach the spy alone, and it is destroyed before cleanup deletes
    // the store it points to.
    boilerSwitchBoard plain(store, &interfaces);
    QCOMPARE(plain.name, QStringLiteral("boilerswitchboard"));
    QCOMPARE(plain.debug->name(), QStringLiteral("Boiler Switch Board"));
    QCOMPARE(plain.debug->type(), 10005u);
    // The card makes no widgets: whoever shows it gives it a panel.
    QVERIFY(!plain.control);

    // Without a prefix key, keys go out under "boiler".
    QDomDocument doc;
    // No dataprepend element here. The prefix then falls back to boiler, so the pressure of
    // channel 1 goes out as boilerPressure1 where makeCard's boards would send card1Pressure1.
    doc.setContent(QStringLiteral("<instrument type=\"boilerswitchboard\"><interface>bus1</interface></instrument>"));
    plain.configure(doc.documentElement());
    QSignalSpy spy(&plain, &instrument::resultAvailable);
    QVERIFY(spy.isValid());
    plain.start();
    plain.takeSample();
    QVERIFY(spy.count() > 0);
    QVERIFY(keysOf(spy).contains(QStringLiteral("boilerPressure1")));
    QVERIFY(keysOf(spy).contains(QStringLiteral("boilerPrs1OK")));
}

void tst_boilerSwitchBoard::channelNames()
{
    board = new boilerSwitchBoard(store, &interfaces);
    QSignalSpy spy(board, &boilerSwitchBoard::channelNamed);
    QVERIFY(spy.isValid());
    QDomDocument doc;
    // One key is written Chan1Name and the other chan2name. Both have to be found, so the letter
    // case of a configuration key must not matter. Interface names are different: noBus expects
    // BUS1 not to match bus1.
    doc.setContent(QStringLiteral("<instrument type=\"boilerswitchboard\"><interface>bus1</interface>"
                                  "<Chan1Name>Pump</Chan1Name><chan2name>Boiler</chan2name></instrument>"));
    board->configure(doc.documentElement());
    // The names are the card's configuration, read when it starts.
    QCOMPARE(spy.count(), 0);
    board->start();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0), QVariantList({ 1, QStringLiteral("Pump") }));
    QCOMPARE(spy.at(1), QVariantList({ 2, QStringLiteral("Boiler") }));
}

void tst_boilerSwitchBoard::periodKey_data()
{
    QTest::addColumn<QString>("period");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("complaint");
    // A null string means that the element is left out altogether. The default of 1000 ms is then
    // taken silently, while a value that is present but not a positive number gives the same 1000
    // ms with a complaint.
    QTest::newRow("absent") << QString() << 1000 << false;
    QTest::newRow("250") << "250" << 250 << false;
    QTest::newRow("0") << "0" << 1000 << true;
    QTest::newRow("negative") << "-5" << 1000 << true;
    QTest::newRow("not a number") << "fast" << 1000 << true;
}

void tst_boilerSwitchBoard::periodKey()
{
    QFETCH(QString, period);
    QFETCH(int, interval);
    QFETCH(bool, complaint);
    board = new boilerSwitchBoard(store, &interfaces);
    board->debug->registerWithClient(capture);
    QDomDocument doc;
    doc.setContent(QStringLiteral("<instrument type=\"boilerswitchboard\"><interface>bus1</interface>%1</instrument>")
            .arg(period.isNull() ? QString() : QStringLiteral("<Period>%1</Period>").arg(period)));
    board->configure(doc.documentElement());
    board->start();
    // Stopped at once, so no poll follows. The timer object and its interval outlive the stop,
    // which is why they can be looked at afterwards.
    board->stop();

    auto *sampleTimer = board->findChild<QTimer *>();
    QVERIFY(sampleTimer);
    QCOMPARE(sampleTimer->interval(), interval);
    const QString message = QStringLiteral("Invalid period \"%1\", using 1000 ms").arg(period);
    // Compares the whole log and not just the one line, so any other message from configuring,
    // starting or stopping fails the test too. For the row with -5 the single line is: Invalid
    // period "-5", using 1000 ms.
    QCOMPARE(capture->texts(), complaint ? QStringList { message } : QStringList());
}

void tst_boilerSwitchBoard::onePollPublishesEveryKey()
{
    makeCard();
    card->setPressureStatus(1, relayCardModel::flagOK);
    // The extra bits 0x30 belong to no published flag. Together with fault, low and high, which
    // make 0x0B, the byte is 0x3B: the State key has to pass it on whole, while the four flag keys
    // show just their own bits, and OK stays false.
    card->setPressureStatus(2, relayCardModel::flagFault | relayCardModel::flagLow | relayCardModel::flagHigh | 0x30);
    card->setPressure(1, 1.5f);
    card->setPressure(2, 3.9f);
    card->setFlowrate(1, 12.25f);
    card->setFlowrate(2, 0.0f);
    card->setCurrent(1, 0.75f);
    card->setCurrent(2, -0.05f);
    // The read-backs are set directly in the registers, so the Control keys have to follow what
    // the card answers and not what the board last wrote.
    card->setRegister(relayCardModel::regRelay1Readback, QByteArray(1, '\x01'));
    card->setRegister(relayCardModel::regRelay2Readback, QByteArray(1, '\0'));
    QSignalSpy spy(board, &instrument::resultAvailable);
    QVERIFY(spy.isValid());

    board->takeSample();

    // The full list in emission order: ten keys from the two status bytes, six floats, two relay
    // read-backs, and Online at the end, 19 in all. The Sense keys are missing because a
    // thermostat input publishes nothing until it has settled, which takes six polls.
    const resultList expected = {
        { "card1Prs1State", 4 },
        { "card1Prs1Fault", false },
        { "card1Prs1Low", false },
        { "card1Prs1OK", true },
        { "card1Prs1High", false },
        { "card1Prs2State", 0x3B },
        { "card1Prs2Fault", true },
        { "card1Prs2Low", true },
        { "card1Prs2OK", false },
        { "card1Prs2High", true },
        { "card1Pressure1", 1.5 },
        { "card1Pressure2", asCard(3.9f) },
        { "card1Flowrate1", 12.25 },
        { "card1Flowrate2", 0.0 },
        { "card1Current1", 0.75 },
        { "card1Current2", asCard(-0.05f) },
        { "card1Power1Control", true },
        { "card1Power2Control", false },
        { "card1Online", true },
    };
    QCOMPARE(resultsOf(spy), expected);
    // QVariant comparison converts between types, so an int 1 would pass for true in the list
    // above. The types are therefore checked apart, on one integer key (index 0), one double (10)
    // and one bool (16).
    QCOMPARE(spy.at(0).at(1).type(), QVariant::Int);
    QCOMPARE(spy.at(10).at(1).type(), QVariant::Double);
    QCOMPARE(spy.at(16).at(1).type(), QVariant::Bool);
    QVERIFY(capture->texts().isEmpty());
}

void tst_boilerSwitchBoard::rejectedReadings_data()
{
    QTest::addColumn<int>("reg");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("published");
    // How often the register is read in one poll. NaN, an infinity and a current of -0.2 are tried
    // again until five attempts are used up. A status byte of 0xFF, or a number just past its
    // range such as 4.2 or 50.5, is dropped after the first answer.
    QTest::addColumn<int>("reads");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const QByteArray ff(1, '\xFF');
    QTest::newRow("status 0xFF") << 0x02 << ff << "card1Prs1OK" << false << 1;
    QTest::newRow("status 0xFF, state") << 0x12 << ff << "card1Prs2State" << false << 1;
    QTest::newRow("pressure 4.2") << 0x01 << relayCardModel::floatBytes(4.2f) << "card1Pressure1" << false << 1;
    QTest::newRow("pressure 3.9") << 0x11 << relayCardModel::floatBytes(3.9f) << "card1Pressure2" << true << 1;
    QTest::newRow("pressure -0.05") << 0x01 << relayCardModel::floatBytes(-0.05f) << "card1Pressure1" << false << 1;
    QTest::newRow("flow 50") << 0x21 << relayCardModel::floatBytes(50.0f) << "card1Flowrate1" << true << 1;
    QTest::newRow("flow 50.5") << 0x22 << relayCardModel::floatBytes(50.5f) << "card1Flowrate2" << false << 1;
    // A current may be slightly negative: -0.05 is published and -0.2 is not. A pressure of the
    // same -0.05 is rejected, so the lower limits differ by quantity.
    QTest::newRow("current -0.05") << 0x34 << relayCardModel::floatBytes(-0.05f) << "card1Current1" << true << 1;
    QTest::newRow("current -0.2") << 0x44 << relayCardModel::floatBytes(-0.2f) << "card1Current2" << false << 5;
    QTest::newRow("current 15.5") << 0x34 << relayCardModel::floatBytes(15.5f) << "card1Current1" << false << 1;
    QTest::newRow("NaN") << 0x01 << relayCardModel::floatBytes(nan) << "card1Pressure1" << false << 5;
    QTest::newRow("+infinity") << 0x21 << relayCardModel::floatBytes(inf) << "card1Flowrate1" << false << 5;
    QTest::newRow("-infinity") << 0x34 << relayCardModel::floatBytes(-inf) << "card1Current1" << false << 5;
    QTest::newRow("float 0xFF bytes") << 0x11 << QByteArray(4, '\xFF') << "card1Pressure2" << false << 5;
    QTest::newRow("read-back 0xFF") << 0x32 << ff << "card1Power1Control" << false << 1;
    // For a relay read-back the value 2 counts as on. A thermostat byte of 2 is treated otherwise:
    // senseDebounce expects it not to move the input at all.
    QTest::newRow("read-back 2 is on") << 0x42 << QByteArray(1, '\x02') << "card1Power2Control" << true << 1;
}

void tst_boilerSwitchBoard::rejectedReadings()
{
    QFETCH(int, reg);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, key);
    QFETCH(bool, published);
    QFETCH(int, reads);
    makeCard();
    card->setRegister(static_cast<quint8>(reg), bytes);
    // Switched on after makeCard, because start reads the relay read-backs itself. Recorded as
    // well, those reads would make 0x32 and 0x42 count 2 instead of 1.
    wire->server()->setRecording(true);
    QSignalSpy spy(board, &instrument::resultAvailable);
    QVERIFY(spy.isValid());

    board->takeSample();

    QCOMPARE(keysOf(spy).contains(key), published);
    QCOMPARE(readsOf(reg), reads);
    // The poll goes on past whatever failed.
    QVERIFY(keysOf(spy).contains(QStringLiteral("card1Power2Control")));
    // The row that spoils register 0x02 loses this very key, so it is let off. In all other rows
    // the first key of the poll has to be there.
    QVERIFY(keysOf(spy).contains(QStringLiteral("card1Prs1State")) || reg == 0x02);
    // One bad poll is not enough to report a register: with the default threshold that takes three
    // in a row, so the log stays empty here.
    QVERIFY(capture->texts().isEmpty());
}

// The rows fit a counter that moves one step per valid poll and settles six steps from where it
// began. A fresh input reading 1 settles at the sixth poll. A settled one has to run from +6 down
// to -6, so the twelfth 0 is the first to publish false, and the eleven polls before it publish
// nothing.
void tst_boilerSwitchBoard::senseDebounce_data()
{
    // One character per poll: the sense byte read ('0', '1', '2' or 'F' for 0xFF),
    // and what the poll publishes ('T', 'F' or '-' for nothing).
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("inputs");
    QTest::addColumn<QString>("published");

    QTest::newRow("on settles at the sixth poll") << 1 << "11111111"
                                                  << "-----TTT";
    QTest::newRow("off settles at the sixth poll") << 2 << "0000000"
                                                   << "-----FF";
    // Settled, the key keeps its stored value while the counter runs back.
    QTest::newRow("flip needs twelve polls")
        << 1 << QString(6, '1') + QString(12, '0') + "0" << "-----T" + QString(11, '-') + "FF";
    // The five 1s before the unusable bytes and the single 1 after them make six. The bytes 2 and
    // 0xFF in between must neither count towards settling nor reset the count.
    QTest::newRow("2 and 0xFF do not move it") << 2
                                               << "11111"
                                                  "2F2F"
                                                  "1"
                                               << "-----"
                                                  "----"
                                                  "T";
    QTest::newRow("bounce never settles") << 1 << "1100110011001100" << QString(16, '-');
}

void tst_boilerSwitchBoard::senseDebounce()
{
    QFETCH(int, channel);
    QFETCH(QString, inputs);
    QFETCH(QString, published);
    makeCard();
    const QString key = QStringLiteral("card1Power%1Sense").arg(channel);
    QSignalSpy spy(board, &instrument::resultAvailable);
    QVERIFY(spy.isValid());

    QString seen;
    for (const QChar input : inputs) {
        const quint8 byte = input == QLatin1Char('F') ? 0xFF : static_cast<quint8>(input.digitValue());
        card->setSense(channel, byte);
        spy.clear();
        board->takeSample();
        // A missing key gives -1 and is noted as '-', so seen gets exactly one character per poll
        // and can be compared with the expected string position by position.
        const int at = keysOf(spy).indexOf(key);
        seen += at < 0 ? QLatin1Char('-') : (spy.at(at).at(1).toBool() ? QLatin1Char('T') : QLatin1Char('F'));
    }
    QCOMPARE(seen, published);
    // What the store holds after the run: the last value published.
    const int last = std::max(published.lastIndexOf(QLatin1Char('T')), published.lastIndexOf(QLatin1Char('F')));
    bool found = false;
    const QVariant stored = store->queryElement(key, &found).value;
    QCOMPARE(found, last >= 0);
    if (found)
        QCOMPARE(stored.toBool(), published.at(last) == QLatin1Char('T'));
}

void tst_boilerSwitchBoard::demandDrivesRelays_data()
{
    QTest::addColumn<QVariant>("demand1");
    QTest::addColumn<QVariant>("demand2");
    QTest::addColumn<bool>("relay1");
    QTest::addColumn<bool>("relay2");

    // An invalid variant means that the demand is not stored by this test. The integer 1 in the
    // last row has to count as true, as other units need not store a bool.
    QTest::newRow("no demand keys") << QVariant() << QVariant() << false << false;
    QTest::newRow("pump on") << QVariant(true) << QVariant() << true << false;
    QTest::newRow("boiler on") << QVariant(false) << QVariant(true) << false << true;
    QTest::newRow("both on") << QVariant(true) << QVariant(1) << true << true;
}

void tst_boilerSwitchBoard::demandDrivesRelays()
{
    QFETCH(QVariant, demand1);
    QFETCH(QVariant, demand2);
    QFETCH(bool, relay1);
    QFETCH(bool, relay2);
    makeCard();
    // Start from the opposite of what is expected, so every poll must write.
    card->write(QByteArray("\x31", 1) + char(relay1 ? 0 : 1));
    card->write(QByteArray("\x41", 1) + char(relay2 ? 0 : 1));
    if (demand1.isValid())
        store->store(QStringLiteral("card1Power1Demand"), demand1);
    if (demand2.isValid())
        store->store(QStringLiteral("card1Power2Demand"), demand2);
    // Taken after the direct writes above, so the difference covers the board's writes alone: two
    // polls of two relays each make 4, although the second poll changes nothing.
    const int writesBefore = card->relayWrites();

    board->takeSample();
    QCOMPARE(card->relay(1), relay1);
    QCOMPARE(card->relay(2), relay2);
    // Unchanged demands are written again at every poll.
    board->takeSample();
    QCOMPARE(card->relayWrites(), writesBefore + 4);

    // A demand that goes away switches its relay off.
    store->store(QStringLiteral("card1Power1Demand"), false);
    store->store(QStringLiteral("card1Power2Demand"), false);
    board->takeSample();
    QVERIFY(!card->relay(1));
    QVERIFY(!card->relay(2));
}

void tst_boilerSwitchBoard::defaultsAtStartAndStop()
{
    makeCard(QStringLiteral("<chan1default>1</chan1default><chan2default>0</chan2default>"), true, false);
    QSignalSpy spy(board, &instrument::resultAvailable);
    QVERIFY(spy.isValid());

    board->start();
    // The order tells how the start works: the read-backs first, then the demands it writes to the
    // relays, then the record of what was found. Publishing the demands matters, because the first
    // poll takes its orders from the store, and without them it would switch the relay it has just
    // turned on back off.
    const resultList expected = { { "card1Power1Control", false }, { "card1Power2Control", false },
        { "card1Power1Demand", true }, { "card1Power2Demand", false }, { "card1Power1ControlAtStart", false },
        { "card1Power2ControlAtStart", false } };
    QCOMPARE(resultsOf(spy), expected);
    QVERIFY(card->relay(1));
    QVERIFY(!card->relay(2));
    QCOMPARE(card->relayWrites(), 2);
    QVERIFY(store->queryElement(QStringLiteral("card1Power1Demand")).value.toBool());

    // Turns the boiler's relay on without the board knowing, so that stop has something to switch
    // off.
    card->write(QByteArray("\x41\x01", 2));
    QList<int> switchedOff;
    // The direct connection runs the lambda inside the card's own signal, so changes are noted in
    // the order they happen and no event loop is needed.
    connect(
        card, &relayCardModel::relayChanged, this,
        [&switchedOff](int channel, bool on) {
            if (!on)
                switchedOff << channel;
        },
        Qt::DirectConnection);
    // A pump still asked for (the logic could not confirm the boiler off)
    // stays on; with nothing asked the stop leaves both off, the boiler's
    // channel first.
    board->stop();
    QVERIFY(card->relay(1));
    QVERIFY(!card->relay(2));
    store->store(QStringLiteral("card1Power1Demand"), false);
    card->write(QByteArray("\x41\x01", 2));
    board->stop();
    QVERIFY(!card->relay(1));
    QVERIFY(!card->relay(2));
    // The first stop switches off channel 2 alone, as the stored demand still holds channel 1. The
    // second, after that demand is withdrawn, switches off 2 and then 1. That gives 2, 2, 1.
    QCOMPARE(switchedOff, QList<int>({ 2, 2, 1 }));
    QVERIFY(capture->texts().isEmpty());
}

// The rows spell out the rule for the start. With both relays off, the defaults apply. With the
// pump alone on, it stays on. With the boiler on, the defaults are ignored: the boiler goes off
// first and the pump ends up on, even if it was off before.
void tst_boilerSwitchBoard::relaysFoundAtStart_data()
{
    QTest::addColumn<QString>("defaults");
    QTest::addColumn<bool>("pumpFound");
    QTest::addColumn<bool>("boilerFound");
    QTest::addColumn<bool>("pump");
    QTest::addColumn<bool>("boiler");
    // Relay changes in the order the card saw them, "2-" for channel 2 off.
    QTest::addColumn<QStringList>("changes");

    const QString none;
    const QString bothOn = QStringLiteral("<chan1default>1</chan1default><chan2default>1</chan2default>");
    QTest::newRow("both off: defaults") << bothOn << false << false << true << true << QStringList { "1+", "2+" };
    // Maybe in the overrun of a run before a crash: the logic decides.
    QTest::newRow("pump alone on: kept on") << none << true << false << true << false << QStringList {};
    // The controller died while the boiler fired.
    QTest::newRow("boiler and pump on") << none << true << true << true << false << QStringList { "2-" };
    QTest::newRow("boiler on, defaults on") << bothOn << true << true << true << false << QStringList { "2-" };
    QTest::newRow("boiler on without the pump") << none << false << true << true << false << QStringList { "2-", "1+" };
}

// What the relays were left at decides the first write; the readbacks are
// read before anything is written and kept under ...AtStart for the logic.
void tst_boilerSwitchBoard::relaysFoundAtStart()
{
    QFETCH(QString, defaults);
    QFETCH(bool, pumpFound);
    QFETCH(bool, boilerFound);
    QFETCH(bool, pump);
    QFETCH(bool, boiler);
    QFETCH(QStringList, changes);
    card->write(QByteArray("\x31", 1) + char(pumpFound ? 1 : 0));
    card->write(QByteArray("\x41", 1) + char(boilerFound ? 1 : 0));
    const int writesBefore = card->relayWrites();
    // Not started yet: the recording and the relayChanged handler below have to be in place first,
    // or the first writes would go unseen. The relays were set before the board existed, as a
    // previous run would have left them.
    makeCard(defaults, true, false);
    wire->server()->setRecording(true);
    QStringList seen;
    connect(
        card, &relayCardModel::relayChanged, this,
        [&seen](int channel, bool on) { seen << QString::number(channel) + (on ? "+" : "-"); }, Qt::DirectConnection);

    board->start();
    QCOMPARE(seen, changes);
    QCOMPARE(card->relay(1), pump);
    QCOMPARE(card->relay(2), boiler);
    // Both relays are written even when nothing has to change. In the row with the pump alone on,
    // the list of changes is empty and there are still two writes.
    QCOMPARE(card->relayWrites() - writesBefore, 2);

    // Both readbacks come before the first relay write.
    const QList<i2cBusServer::transfer> transfers = wire->server()->transfers();
    // Everything before the first plain write is what the board knew when it decided. The combined
    // transfers in that stretch must be registers 0x32 and 0x42, in that order. If the list held
    // no write at all, the check below would fail instead of passing on an empty stretch.
    const auto firstWrite = std::find_if(transfers.cbegin(), transfers.cend(),
        [](const i2cBusServer::transfer &t) { return t.op == i2cVirtualProtocol::opWrite; });
    QVERIFY(firstWrite != transfers.cend());
    const QList<i2cBusServer::transfer> beforeWrite(transfers.cbegin(), firstWrite);
    QStringList readBeforeWrite;
    for (const i2cBusServer::transfer &t : beforeWrite) {
        // The cast to unsigned char keeps a register above 0x7F from turning negative when it is
        // printed in hex.
        if (t.op == i2cVirtualProtocol::opWriteRead)
            readBeforeWrite << QString::number(static_cast<unsigned char>(t.written.at(0)), 16);
    }
    QCOMPARE(readBeforeWrite, QStringList({ "32", "42" }));

    QCOMPARE(store->query(QStringLiteral("card1Power1ControlAtStart")), QVariant(pumpFound));
    QCOMPARE(store->query(QStringLiteral("card1Power2ControlAtStart")), QVariant(boilerFound));
    QCOMPARE(store->query(QStringLiteral("card1Power1Demand")), QVariant(pump));
    QCOMPARE(store->query(QStringLiteral("card1Power2Demand")), QVariant(boiler));
    const QStringList expectedLog = boilerFound
        ? QStringList { QStringLiteral("Boiler relay on at start - boiler off, pump kept on") }
        : QStringList();
    QCOMPARE(capture->texts(), expectedLog);
    // The line about a boiler found on is logged at level 0, as are the lines about the card going
    // offline and coming back.
    if (boilerFound)
        QCOMPARE(capture->messages().constFirst().level, 0u);

    // The first poll reports what was written and keeps it until the logic says
    // otherwise; the record of the start stays.
    board->takeSample();
    QCOMPARE(store->query(QStringLiteral("card1Power2Control")), QVariant(boiler));
    QCOMPARE(store->query(QStringLiteral("card1Power1Control")), QVariant(pump));
    QCOMPARE(store->query(QStringLiteral("card1Power2ControlAtStart")), QVariant(boilerFound));
}

void tst_boilerSwitchBoard::readbackMissingAtStart()
{
    // A boiler relay that cannot be read back may be firing: it goes off, the
    // pump on, and no start report claims to know what was found.
    card->write(QByteArray("\x41\x01", 2));
    card->setRegister(relayCardModel::regRelay2Readback, QByteArray(1, '\xFF'));
    makeCard();
    QVERIFY(card->relay(1));
    QVERIFY(!card->relay(2));
    // An invalid value means that the key was never stored, which is not the same as false: a
    // reader can tell "found off" from "not known".
    QVERIFY(!store->query(QStringLiteral("card1Power2ControlAtStart")).isValid());
    // The pump's own read-back did answer, and it was off. Its record therefore says false, while
    // its demand is already true because the start switches it on.
    QCOMPARE(store->query(QStringLiteral("card1Power1ControlAtStart")), QVariant(false));
    QCOMPARE(store->query(QStringLiteral("card1Power1Demand")), QVariant(true));
    QCOMPARE(store->query(QStringLiteral("card1Power2Demand")), QVariant(false));
    QCOMPARE(capture->texts(),
        QStringList { QStringLiteral("Boiler relay unreadable at start - boiler off, pump kept on") });
}

// A card whose relays drive something else (a zone valve's motor) neither
// applies the boiler's rule nor its defaults: its relays stay as found until
// their own logic publishes a demand. Its lines carry its configured name.
void tst_boilerSwitchBoard::otherCardLeavesRelaysAsFound()
{
    card->write(QByteArray("\x31\x00", 2));
    card->write(QByteArray("\x41\x01", 2));
    const int writesBefore = card->relayWrites();
    // The last argument makes this a card that does not switch the boiler. The default for channel
    // 1 is given on purpose: applied by mistake, it would show as a relay write and as relay 1 on.
    makeCard(QStringLiteral("<name>Thermostat Card</name><chan1default>1</chan1default>"), true, true, false);
    board->takeSample();
    // Covers the start and one poll. On the boiler's card each of them writes both relays, but
    // here a channel without a demand in the store is left alone.
    QCOMPARE(card->relayWrites(), writesBefore);
    QVERIFY(!card->relay(1));
    QVERIFY(card->relay(2));
    QCOMPARE(store->query(QStringLiteral("card1Power2ControlAtStart")), QVariant(true));
    QVERIFY(!store->query(QStringLiteral("card1Power1Demand")).isValid());
    QVERIFY(capture->texts().isEmpty());
    QCOMPARE(board->debug->name(), QStringLiteral("Thermostat Card"));

    store->store(QStringLiteral("card1Power2Demand"), false);
    board->takeSample();
    QVERIFY(!card->relay(2));
    QVERIFY(!card->relay(1));
}

// A controller started while the card does not answer (its relays still as
// a crashed run left them) writes nothing, reports the card offline, and
// makes its start when the card answers: the boiler off, the pump kept on.
void tst_boilerSwitchBoard::cardSilentAtStart()
{
    card->write(QByteArray("\x31\x01", 2));
    card->write(QByteArray("\x41\x01", 2));
    const int writesBefore = card->relayWrites();
    // Injected before makeCard so that the start itself meets the silence. Without a count the
    // fault lasts until clearFault.
    wire->server()->injectFault(relayCardModel::defaultAddress, i2cBusServer::nackAddress);
    makeCard();
    // Three polls are the default number of failed polls after which a card is offline, so the
    // alarm has to be active right after this loop.
    for (int i = 0; i < 3; ++i)
        board->takeSample();
    QCOMPARE(card->relayWrites(), writesBefore);
    QCOMPARE(store->query(QStringLiteral("card1Online")), QVariant(false));
    QVERIFY(store->alarms().isActive(QStringLiteral("Card1Offline")));

    wire->server()->clearFault(relayCardModel::defaultAddress);
    board->takeSample();
    QVERIFY(card->relay(1));
    QVERIFY(!card->relay(2));
    QCOMPARE(store->query(QStringLiteral("card1Power2ControlAtStart")), QVariant(true));
    // Exactly one line: the start made up for by the first answered poll must not be repeated by a
    // later one.
    QCOMPARE(capture->count(QStringLiteral("Boiler relay on at start - boiler off, pump kept on")), 1);
    board->takeSample();
    QCOMPARE(store->query(QStringLiteral("card1Online")), QVariant(true));
    QVERIFY(card->relay(1));
}

void tst_boilerSwitchBoard::noBus_data()
{
    QTest::addColumn<QString>("interfaceKey");
    QTest::newRow("no interface key") << QString();
    QTest::newRow("unknown name") << "<interface>bus9</interface>";
    // Interface names are compared with their letter case, so BUS1 names nothing. The last row
    // does find an interface, but one of another kind.
    QTest::newRow("name in another case") << "<interface>BUS1</interface>";
    QTest::newRow("not an I2C bus") << "<interface>serial1</interface>";
}

void tst_boilerSwitchBoard::noBus()
{
    QFETCH(QString, interfaceKey);
    // The interface element comes in through extra, since withBus would add the valid bus1. The
    // default for channel 1 is there so that a start which went ahead anyway would show up as a
    // relay write.
    makeCard(interfaceKey + QStringLiteral("<chan1default>1</chan1default>"), false, false);
    QSignalSpy spy(board, &instrument::resultAvailable);
    QVERIFY(spy.isValid());

    board->start();
    board->takeSample();
    board->stop();
    // The line appears once for start, poll and stop together, and none of the three publishes a
    // result or touches a relay.
    QCOMPARE(capture->texts(), QStringList { QStringLiteral("No I2C bus configured. Will not start instrument") });
    QCOMPARE(spy.count(), 0);
    QCOMPARE(card->relayWrites(), 0);
}

void tst_boilerSwitchBoard::busFailures_data()
{
    QTest::addColumn<i2cBusServer::fault>("fault");
    // How many requests the fault hits; -1 keeps it until clearFault. With 4, the first transfer
    // fails four times and gets through at its fifth and last attempt, so the poll is complete
    // with its 19 keys.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("addressMessages");
    QTest::addColumn<int>("published");

    // A complete poll publishes 18 readings and card1Online; a bus failure ends the poll.
    QTest::newRow("address refused throughout") << i2cBusServer::refuseAddress << -1 << 1 << 0;
    QTest::newRow("card vanished") << i2cBusServer::nackAddress << -1 << 0 << 0;
    QTest::newRow("bus errors throughout") << i2cBusServer::failTransfer << -1 << 0 << 0;
    QTest::newRow("short reads throughout") << i2cBusServer::shortRead << -1 << 0 << 0;
    // Answered, though with no reading: the poll is complete.
    QTest::newRow("0xFF bytes throughout") << i2cBusServer::ffBytes << -1 << 0 << 1;
    // Dropped at the address: the poll is lost, the next one connects afresh.
    QTest::newRow("connection dropped once") << i2cBusServer::disconnect << 1 << 1 << 0;
    // Four failed attempts, the fifth succeeds: nothing is lost.
    QTest::newRow("four failures then success") << i2cBusServer::failTransfer << 4 << 0 << 19;
}

void tst_boilerSwitchBoard::busFailures()
{
    QFETCH(i2cBusServer::fault, fault);
    QFETCH(int, count);
    QFETCH(int, addressMessages);
    QFETCH(int, published);
    makeCard();
    store->store(QStringLiteral("card1Power1Demand"), true);
    wire->server()->injectFault(relayCardModel::defaultAddress, fault, count);
    QSignalSpy spy(board, &instrument::resultAvailable);
    QVERIFY(spy.isValid());

    board->takeSample();
    // A lost poll publishes nothing, not even card1Online set to false: one failed poll is below
    // the default threshold of three.
    QCOMPARE(spy.count(), published);
    QCOMPARE(capture->count(QStringLiteral("Failed to set address on I2C bus")), addressMessages);
    QCOMPARE(capture->count(QStringLiteral("Failed to grab I2C bus")), 0);

    // The next poll starts afresh once the card answers again.
    wire->server()->clearFault(relayCardModel::defaultAddress);
    spy.clear();
    board->takeSample();
    QCOMPARE(spy.count(), 19);
    // The demand was stored before the fault. That the relay is on now shows that the first good
    // poll delivers it without the demand being stored again.
    QVERIFY(card->relay(1));
}

void tst_boilerSwitchBoard::grabFailureSkipsRelayWrite()
{
    makeCard(QStringLiteral("<chan1default>1</chan1default>"), true, false);
    // The bus goes away: every grab fails after its ten attempts.
    wire->stop();
    board->start();
    // Both relays are written in one transaction: logged once under the bus
    // and once under the instrument.
    QCOMPARE(messagesFrom(QStringLiteral("Boiler Switch Board"), QStringLiteral("Failed to grab I2C bus")), 1);
    QCOMPARE(messagesFrom(QStringLiteral("I2C Interface"), QStringLiteral("Failed to grab I2C bus")), 1);
    QCOMPARE(card->relayWrites(), 0);
}

// Each row names a fault, the number of failed polls after which the card counts as offline, and
// the first error of the poll, which the offline line then gives as its reason.
void tst_boilerSwitchBoard::offlineAfterFailedPolls_data()
{
    QTest::addColumn<QString>("offlineAfter"); // the key's text; none when empty
    QTest::addColumn<int>("threshold");
    QTest::addColumn<i2cBusServer::fault>("fault");
    QTest::addColumn<bool>("busHeld"); // by another user for the whole of each poll
    QTest::addColumn<QString>("reason"); // empty: the card never goes offline
    QTest::addColumn<int>("requests"); // requests the bus answers in the first failed poll

    // After failed reads the relays are still written, boiler first: a card
    // that refuses takes the first write five times, one that reads short
    // takes both.
    const QString nack = QStringLiteral("register 0x02: Failed to write register to the i2c bus.");
    QTest::newRow("address refused") << QString() << 3 << i2cBusServer::refuseAddress << false
                                     << "Failed to set address on I2C bus" << 1;
    QTest::newRow("card vanished") << "2" << 2 << i2cBusServer::nackAddress << false << nack << 6 + 5;
    QTest::newRow("bus errors") << "1" << 1 << i2cBusServer::failTransfer << false << nack << 6 + 5;
    QTest::newRow("short reads") << "4" << 4 << i2cBusServer::shortRead << false
                                 << "register 0x02: Failed to read from the i2c bus." << 6 + 2;
    // Every read answers; the boiler's relay, written first, ends the poll.
    QTest::newRow("short relay writes") << QString() << 3 << i2cBusServer::shortWrite << false
                                        << "register 0x41: Failed to write to the i2c bus." << 1 + 12 + 5;
    QTest::newRow("connection dropped") << "2" << 2 << i2cBusServer::disconnect << false
                                        << "Failed to set address on I2C bus" << 0;
    // No fault on the card at all. The test holds the bus itself, so the board never gets as far
    // as sending a request.
    QTest::newRow("bus held") << "1" << 1 << i2cBusServer::noFault << true << "Failed to grab I2C bus" << 0;
    QTest::newRow("offlineafter 0 means 3") << "0" << 3 << i2cBusServer::nackAddress << false << nack << 6 + 5;
    // 0xFF bytes (NaN floats) are no reading, not a missing card: six bytes read
    // once, six floats five times each, both relays written.
    QTest::newRow("0xFF bytes") << "1" << 1 << i2cBusServer::ffBytes << false << QString() << 1 + 6 + 30 + 2;
}

void tst_boilerSwitchBoard::offlineAfterFailedPolls()
{
    QFETCH(QString, offlineAfter);
    QFETCH(int, threshold);
    QFETCH(i2cBusServer::fault, fault);
    QFETCH(bool, busHeld);
    QFETCH(QString, reason);
    QFETCH(int, requests);
    makeCard(offlineAfter.isEmpty() ? QString() : QStringLiteral("<offlineafter>%1</offlineafter>").arg(offlineAfter));
    const bool invalidKey = offlineAfter == QLatin1String("0");
    QCOMPARE(capture->contains(QStringLiteral("Invalid offlineafter \"0\", using 3 failed polls")), invalidKey);

    // Both thermostats call for heat and have settled.
    card->setSense(1, 1);
    card->setSense(2, 1);
    // Six polls settle both thermostats at true. Without that, the false published when the card
    // goes offline would not be a change.
    for (int i = 0; i < 6; ++i)
        board->takeSample();
    auto stored = [this](const char *key) { return store->query(QLatin1String(key)); };
    QCOMPARE(stored("card1Power1Sense"), QVariant(true));
    QCOMPARE(stored("card1Online"), QVariant(true));

    const QString offlineLine = QStringLiteral("Card offline - ") + reason;
    const QString alarm = QStringLiteral("Card1Offline");
    wire->server()->setRecording(true);
    wire->server()->injectFault(relayCardModel::defaultAddress, fault);
    if (busHeld)
        QVERIFY(bus->grabBus());
    QSignalSpy spy(board, &instrument::resultAvailable);
    QVERIFY(spy.isValid());
    // Runs one poll past the threshold, to show that the offline line is logged once and not at
    // every failed poll, and that the alarm stays active.
    for (int poll = 1; poll <= threshold + 1; ++poll) {
        spy.clear();
        const int before = wire->server()->transfers().size();
        board->takeSample();
        if (poll == 1)
            QCOMPARE(wire->server()->transfers().size() - before, requests);
        // Below the threshold the store keeps the last good values, card1Online included. From the
        // threshold on, each failed poll publishes the same three keys again.
        const bool offline = !reason.isEmpty() && poll >= threshold;
        QCOMPARE(capture->count(offlineLine), offline ? 1 : 0);
        QCOMPARE(store->alarms().isActive(alarm), offline);
        if (offline) {
            // No reading is published, and the thermostats ask for nothing.
            const resultList expected
                = { { "card1Power1Sense", false }, { "card1Power2Sense", false }, { "card1Online", false } };
            QCOMPARE(resultsOf(spy), expected);
            QCOMPARE(store->query(QStringLiteral("alarmText")).toString(), QStringLiteral("Card card1 offline"));
        } else {
            QCOMPARE(stored("card1Online"), QVariant(true));
        }
    }
    for (const debugMessage &m : capture->messages()) {
        if (m.debugData.startsWith(QLatin1String("Card ")))
            QCOMPARE(m.level, 0u);
    }

    // The first complete poll brings the card back, and its readings with it.
    if (busHeld)
        bus->releaseBus();
    wire->server()->clearFault(relayCardModel::defaultAddress);
    spy.clear();
    // This poll must bring back the readings at once but not the thermostats: their settling
    // starts again from nothing, and one poll is one of the six it takes.
    board->takeSample();
    QCOMPARE(stored("card1Online"), QVariant(true));
    QVERIFY(keysOf(spy).contains(QStringLiteral("card1Pressure1")));
    QVERIFY(!store->alarms().isActive(alarm));
    QCOMPARE(capture->count(QStringLiteral("Card back online")), reason.isEmpty() ? 0 : 1);
    // A thermostat read again, after its card was offline or its input
    // unreadable, must settle again before it asks for heat.
    QCOMPARE(stored("card1Power1Sense"), QVariant(false));
}

void tst_boilerSwitchBoard::relaysInSafeOrder_data()
{
    QTest::addColumn<bool>("pumpFrom");
    QTest::addColumn<bool>("boilerFrom");
    QTest::addColumn<bool>("pumpTo");
    QTest::addColumn<bool>("boilerTo");
    // The card is away while the demand changes, and the change reaches the
    // relays with the first poll after it answers again.
    QTest::addColumn<bool>("outage");

    // The three states in which the boiler never runs without the pump. Nine pairs, each with and
    // without an outage, less the three where nothing changes and an outage would add nothing,
    // leave 15 rows.
    const QList<QPair<bool, bool>> safe = { { false, false }, { true, false }, { true, true } };
    // Tests the boiler first, because in these states a boiler that is on implies the pump.
    // Returns plain C strings, as addRow takes printf-style arguments.
    const auto name = [](QPair<bool, bool> s) { return s.second ? "both on" : s.first ? "pump on" : "both off"; };
    for (const auto &from : safe) {
        for (const auto &to : safe) {
            for (const bool outage : { false, true }) {
                if (from == to && outage)
                    continue;
                QTest::addRow("%s to %s%s", name(from), name(to), outage ? ", after an outage" : "")
                    << from.first << from.second << to.first << to.second << outage;
            }
        }
    }
}

void tst_boilerSwitchBoard::relaysInSafeOrder()
{
    QFETCH(bool, pumpFrom);
    QFETCH(bool, boilerFrom);
    QFETCH(bool, pumpTo);
    QFETCH(bool, boilerTo);
    QFETCH(bool, outage);
    makeCard();
    store->store(QStringLiteral("card1Power1Demand"), pumpFrom);
    store->store(QStringLiteral("card1Power2Demand"), boilerFrom);
    board->takeSample();
    QCOMPARE(card->relay(1), pumpFrom);
    QCOMPARE(card->relay(2), boilerFrom);

    // Every state the relays pass through, as the card sees the writes.
    bool relays[2] = { pumpFrom, boilerFrom };
    int unsafe = 0;
    connect(
        card, &relayCardModel::relayChanged, this,
        [&](int channel, bool on) {
            relays[channel - 1] = on;
            if (relays[1] && !relays[0])
                ++unsafe;
        },
        Qt::DirectConnection);
    if (outage) {
        wire->server()->injectFault(relayCardModel::defaultAddress, i2cBusServer::nackAddress);
        // Four polls, one more than the default threshold, so the card is offline and not just
        // failing when the demand changes.
        for (int i = 0; i < 4; ++i)
            board->takeSample();
        QCOMPARE(store->query(QStringLiteral("card1Online")), QVariant(false));
    }
    // Stored while the card is still away. The fault is lifted afterwards, so one and the same
    // poll finds the card again and has to carry out the change in the safe order.
    store->store(QStringLiteral("card1Power1Demand"), pumpTo);
    store->store(QStringLiteral("card1Power2Demand"), boilerTo);
    if (outage)
        wire->server()->clearFault(relayCardModel::defaultAddress);
    board->takeSample();

    QCOMPARE(unsafe, 0);
    QCOMPARE(card->relay(1), pumpTo);
    QCOMPARE(card->relay(2), boilerTo);
    // Stopping goes the safe way as well, once the logic asks for nothing.
    store->store(QStringLiteral("card1Power1Demand"), false);
    store->store(QStringLiteral("card1Power2Demand"), false);
    board->stop();
    QCOMPARE(unsafe, 0);
    QVERIFY(!card->relay(1));
    QVERIFY(!card->relay(2));
}

void tst_boilerSwitchBoard::writesAfterFailedReads_data()
{
    // The relays and the demand before the reads fail, the demand while they
    // fail, and the relays then: only what makes the plant safer is written.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("demand");
    QTest::addColumn<QString>("relays");

    // P pump, B boiler and pump, - neither.
    QTest::newRow("demand ends: boiler off, pump on") << "B"
                                                      << "P"
                                                      << "P";
    QTest::newRow("nothing wanted: both off") << "B"
                                              << "-"
                                              << "-";
    QTest::newRow("overrun ends: pump off") << "P"
                                            << "-"
                                            << "-";
    // Even with both wanted, the boiler stays off while nothing can be read. Switching off, and
    // starting the pump, are still allowed. A boiler that already runs is kept as long as it is
    // wanted, as the last row shows.
    QTest::newRow("the boiler is never started") << "P"
                                                 << "B"
                                                 << "P";
    QTest::newRow("the pump is started") << "-"
                                         << "B"
                                         << "P";
    QTest::newRow("a running boiler is left running") << "B"
                                                      << "B"
                                                      << "B";
}

void tst_boilerSwitchBoard::writesAfterFailedReads()
{
    QFETCH(QString, from);
    QFETCH(QString, demand);
    QFETCH(QString, relays);
    makeCard(QStringLiteral("<offlineafter>2</offlineafter>"));
    // Turns a letter into the two demands: "B" asks for pump and boiler, "P" for the pump alone,
    // "-" for neither.
    const auto setDemand = [this](const QString &state) {
        store->store(QStringLiteral("card1Power1Demand"), state != QLatin1String("-"));
        store->store(QStringLiteral("card1Power2Demand"), state == QLatin1String("B"));
    };
    setDemand(from);
    board->takeSample();
    int unsafe = 0;
    connect(
        card, &relayCardModel::relayChanged, this,
        [&](int, bool) {
            if (card->relay(2) && !card->relay(1))
                ++unsafe;
        },
        Qt::DirectConnection);

    // Reads come back short; writes still work.
    wire->server()->injectFault(relayCardModel::defaultAddress, i2cBusServer::shortRead);
    setDemand(demand);
    // Three polls with a threshold of two, so the relays are checked after the card has gone
    // offline as well. Crossing that line must not change what gets written.
    for (int poll = 0; poll < 3; ++poll)
        board->takeSample();
    QCOMPARE(card->relay(1), relays != QLatin1String("-"));
    QCOMPARE(card->relay(2), relays == QLatin1String("B"));
    QCOMPARE(unsafe, 0);
    // Written or not, a card that cannot be read is offline.
    QCOMPARE(store->query(QStringLiteral("card1Online")), QVariant(false));
}

void tst_boilerSwitchBoard::unreadableRegister_data()
{
    // A register the card answers without a reading (`fault`: 0xFF bytes on
    // every read instead), the input it feeds and why it gives none. `safe` is
    // the key that reads as a safe state once the register is unreadable,
    // `dropped` one that is no longer published.
    QTest::addColumn<int>("reg");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("fault");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("safe");
    QTest::addColumn<QString>("dropped");

    const QByteArray ff(1, '\xFF');
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("sense 0xFF: no demand") << 0x33 << ff << false << "Power1Sense"
                                           << "0xFF"
                                           << "card1Power1Sense" << QString();
    QTest::newRow("pressure status 0xFF: not OK") << 0x02 << ff << false << "Prs1"
                                                  << "0xFF"
                                                  << "card1Prs1OK"
                                                  << "card1Prs1State";
    QTest::newRow("pressure not a number") << 0x01 << relayCardModel::floatBytes(nan) << false << "Pressure1"
                                           << "not a number" << QString() << "card1Pressure1";
    QTest::newRow("flow 0xFF bytes") << 0x21 << QByteArray(4, '\xFF') << false << "Flowrate1"
                                     << "0xFF" << QString() << "card1Flowrate1";
    // The value is there but far below the lowest current accepted, so the reason names the
    // number. A reading that never was a number gets "not a number" or "0xFF" instead.
    QTest::newRow("current below zero: only its own register")
        << 0x44 << relayCardModel::floatBytes(-2.0f) << false << "Current2"
        << "-2 out of range" << QString() << "card1Current2";
    // Every register fails in this row. Register 0x43 is simply the one whose key, alarm text and
    // log line are followed.
    QTest::newRow("the whole card 0xFF: still online") << 0x43 << QByteArray() << true << "Power2Sense"
                                                       << "0xFF"
                                                       << "card1Power2Sense"
                                                       << "card1Pressure2";
}

void tst_boilerSwitchBoard::unreadableRegister()
{
    QFETCH(int, reg);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fault);
    QFETCH(QString, input);
    QFETCH(QString, why);
    QFETCH(QString, safe);
    QFETCH(QString, dropped);
    const int offlineAfter = 3;
    makeCard(QStringLiteral("<offlineafter>%1</offlineafter>").arg(offlineAfter));
    // Both thermostats call for heat and have settled.
    card->setSense(1, 1);
    card->setSense(2, 1);
    for (int i = 0; i < 6; ++i)
        board->takeSample();
    // The key has to be true beforehand, or the false expected later would prove nothing.
    if (!safe.isEmpty())
        QCOMPARE(store->query(safe), QVariant(true));

    const QString alarm = QStringLiteral("Card1Unreadable");
    // Pads the register to two hex digits, so 2 becomes 0x02, as in "0x02 (Prs1)". The log lines
    // and the alarm text share this form.
    const QString where = QStringLiteral("0x%1 (%2)").arg(reg, 2, 16, QLatin1Char('0')).arg(input);
    const QString stale = QStringLiteral("card1%1Stale").arg(input);
    if (fault)
        wire->server()->injectFault(relayCardModel::defaultAddress, i2cBusServer::ffBytes);
    else
        card->setRegister(static_cast<quint8>(reg), bytes);
    QSignalSpy spy(board, &instrument::resultAvailable);
    QVERIFY(spy.isValid());
    // With a threshold of three, polls 1 and 2 leave the last good state standing. Poll 3 raises
    // the alarm, marks the input as stale and turns the safe key false, and poll 4 shows that all
    // this stays.
    for (int poll = 1; poll <= offlineAfter + 1; ++poll) {
        spy.clear();
        board->takeSample();
        const bool unreadable = poll >= offlineAfter;
        QCOMPARE(store->alarms().isActive(alarm), unreadable);
        QCOMPARE(store->query(stale).toBool(), unreadable);
        if (!safe.isEmpty())
            QCOMPARE(store->query(safe), QVariant(!unreadable));
        // Unlike the safe key, a dropped one is gone from the first bad poll: no value goes out
        // that was not read.
        if (!dropped.isEmpty())
            QVERIFY(!keysOf(spy).contains(dropped));
        // A card that answers is there: never offline for it, and whatever
        // else it reads still comes.
        QCOMPARE(store->query(QStringLiteral("card1Online")), QVariant(true));
        QVERIFY(!store->alarms().isActive(QStringLiteral("Card1Offline")));
        QVERIFY(fault || keysOf(spy).contains(QStringLiteral("card1Flowrate2")));
    }
    const QString text = store->query(QStringLiteral("alarmText")).toString();
    // Looks for one entry inside the text, because in the row where the whole card answers 0xFF
    // several registers are named in the same alarm.
    QVERIFY2(text.startsWith(QLatin1String("Card card1 unreadable: "))
            && text.contains(QStringLiteral("register %1 %2").arg(where, why)),
        qPrintable(text));
    QCOMPARE(capture->count(QStringLiteral("Register %1 unreadable - %2").arg(where, why)), 1);

    // Readable again: the alarm goes, and a thermostat settles afresh.
    if (fault)
        wire->server()->clearFault(relayCardModel::defaultAddress);
    else if (reg == 0x02)
        card->setPressureStatus(1, relayCardModel::flagOK);
    else if (reg == 0x33)
        card->setSense(1, 1);
    else
        card->setRegister(static_cast<quint8>(reg), relayCardModel::floatBytes(1.0f));
    board->takeSample();
    QVERIFY(!store->alarms().isActive(alarm));
    QCOMPARE(store->query(stale), QVariant(false));
    QCOMPARE(capture->count(QStringLiteral("Register %1 readable again").arg(where)), 1);
    // The sense byte reads 1 again, but a single poll does not settle it, so the key still says
    // false. The alarm and the stale mark, on the other hand, clear with the first good reading.
    if (safe.endsWith(QLatin1String("Sense")))
        QCOMPARE(store->query(safe), QVariant(false));
}

void tst_boilerSwitchBoard::registerNeverRead_data()
{
    // Channel 2's pressure status and flow rate answer 0xFF from the first
    // poll. `readKeys` are what other units decide on; `where` the register
    // that then turns unreadable (empty: none), `safe` what it reads as.
    QTest::addColumn<QStringList>("readKeys");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("safe");

    // Nothing connected, as on the thermostat card's pressure channels: no input, no alarm.
    QTest::newRow("nobody reads it") << QStringList { QStringLiteral("card1Prs1OK") } << QString() << QString();
    QTest::newRow("another card's key") << QStringList { QStringLiteral("thermostatPrs2OK") } << QString() << QString();
    // A pressure switch that never answers is no pressure to fire on.
    QTest::newRow("its pressure flag read: not OK")
        << QStringList { QStringLiteral("card1Prs2OK") } << "0x12 (Prs2)" << "card1Prs2OK";
    QTest::newRow("read in another letter case")
        << QStringList { QStringLiteral("CARD1prs2ok") } << "0x12 (Prs2)" << "card1Prs2OK";
    QTest::newRow("its flow rate read") << QStringList { QStringLiteral("card1Flowrate2") } << "0x22 (Flowrate2)"
                                        << QString();
}

void tst_boilerSwitchBoard::registerNeverRead()
{
    QFETCH(QStringList, readKeys);
    QFETCH(QString, where);
    QFETCH(QString, safe);
    card->setRegister(relayCardModel::regPressure2Status, QByteArray(1, '\xFF'));
    card->setRegister(relayCardModel::regFlowrate2, QByteArray(4, '\xFF'));
    const int offlineAfter = 2;
    // Started by hand, so that the board knows which inputs others depend on before its first
    // poll.
    makeCard(QStringLiteral("<offlineafter>%1</offlineafter>").arg(offlineAfter), true, false);
    board->setReadInputs(readKeys);
    board->start();
    const QString alarm = QStringLiteral("Card1Unreadable");
    for (int poll = 1; poll <= offlineAfter + 1; ++poll) {
        board->takeSample();
        const bool unreadable = !where.isEmpty() && poll >= offlineAfter;
        QCOMPARE(store->alarms().isActive(alarm), unreadable);
        // A register that never gave a reading publishes nothing, so the key is missing rather
        // than false until the threshold is reached. Then it appears as false, provided somebody
        // reads it.
        QCOMPARE(store->query(QStringLiteral("card1Prs2OK")).isValid(), unreadable && !safe.isEmpty());
        // The other channel reads as ever.
        QCOMPARE(store->query(QStringLiteral("card1Prs1OK")), QVariant(true));
    }
    if (where.isEmpty()) {
        QVERIFY(!store->query(QStringLiteral("card1Prs2Stale")).isValid());
        QVERIFY(capture->texts().filter(QStringLiteral("unreadable")).isEmpty());
        return;
    }
    if (!safe.isEmpty())
        QCOMPARE(store->query(safe), QVariant(false));
    QCOMPARE(capture->count(QStringLiteral("Register %1 unreadable - 0xFF").arg(where)), 1);
    const QString text = store->query(QStringLiteral("alarmText")).toString();
    // Compared as a whole. Registers 0x12 and 0x22 both answer 0xFF, but the text may name just
    // the one that another unit reads.
    QVERIFY2(text == QStringLiteral("Card card1 unreadable: register %1 0xFF").arg(where), qPrintable(text));
    QCOMPARE(store->query(QStringLiteral("card1Online")), QVariant(true));
}

void tst_boilerSwitchBoard::queuedCallsRunBetweenPollsWithoutBus()
{
    // A bus whose device is missing: every grab takes its ten attempts.
    i2cInterface missing;
    QDomDocument ifDoc;
    ifDoc.setContent(QStringLiteral("<interface type=\"i2c\"><name>bus9</name><device>%1</device></interface>")
            .arg(wire->folder().filePath(QStringLiteral("no-such-bus"))));
    missing.configure(ifDoc.documentElement());
    interfaces.append(&missing);

    board = new boilerSwitchBoard(store, &interfaces);
    board->debug->registerWithClient(capture);
    QDomDocument doc;
    doc.setContent(QStringLiteral("<instrument type=\"boilerswitchboard\"><dataprepend>card1</dataprepend>"
                                  "<interface>bus9</interface><period>100</period></instrument>"));
    board->configure(doc.documentElement());
    QThread worker;
    // Moved before the thread starts, so that start, connected to the started signal, runs in the
    // worker and the poll timer belongs there too.
    board->moveToThread(&worker);
    connect(&worker, &QThread::started, board, &boilerSwitchBoard::start);
    worker.start();

    // Each poll fails to grab the bus; the failure is logged once, so the polls
    // are counted at the card's timer.
    QTimer *pollTimer = nullptr;
    // The timer has to be waited for, as the worker may not have run start yet.
    QTRY_VERIFY_WITH_TIMEOUT((pollTimer = board->findChild<QTimer *>()) != nullptr, 15000);
    std::atomic<int> polls { 0 };
    // Counts in the worker, at each timeout and as it happens, which is why the counter is atomic.
    // A queued connection would count late.
    connect(pollTimer, &QTimer::timeout, pollTimer, [&polls]() { ++polls; }, Qt::DirectConnection);
    const auto failedGrabs = [&polls]() { return polls.load(); };
    QTRY_VERIFY_WITH_TIMEOUT(failedGrabs() >= 2, 15000);
    QCOMPARE(messagesFrom(QStringLiteral("Boiler Switch Board"), QStringLiteral("Failed to grab I2C bus")), 1);
    const int queuedAt = failedGrabs();
    std::atomic<int> ranAt { -1 };
    // Stands for a result of the power control, queued to the card's thread.
    QMetaObject::invokeMethod(board, [&]() { ranAt = failedGrabs(); });
    QMetaObject::invokeMethod(board, &boilerSwitchBoard::stop);
    std::atomic<bool> pollArmed { true };
    QMetaObject::invokeMethod(board, [&]() { pollArmed = board->findChild<QTimer *>()->isActive(); });
    QTRY_VERIFY_WITH_TIMEOUT(ranAt >= 0, 15000);
    // At most the poll under way when the call was queued came before it.
    QVERIFY2(ranAt <= queuedAt + 1, qPrintable(QStringLiteral("%1 then %2").arg(queuedAt).arg(ranAt.load())));
    QTRY_VERIFY_WITH_TIMEOUT(!pollArmed, 15000);

    worker.quit();
    // The thread has to be finished before the board is deleted from here, and before worker goes
    // out of scope: destroying a running QThread ends the program.
    QVERIFY(worker.wait(15000));
    delete board;
    board = nullptr;
    interfaces.removeAll(&missing);
}

void tst_boilerSwitchBoard::anyBytesStayInRange()
{
    // Whatever the card answers, only readings in their ranges get through.
    makeCard();
    // A fixed seed, so a failing run can be repeated with the same bytes.
    QRandomGenerator random(20261218);
    const QList<quint8> registers = { 0x01, 0x02, 0x11, 0x12, 0x21, 0x22, 0x32, 0x33, 0x34, 0x42, 0x43, 0x44 };
    const QList<i2cBusServer::fault> faults
        = { i2cBusServer::noFault, i2cBusServer::shortRead, i2cBusServer::failTransfer, i2cBusServer::ffBytes };
    QSignalSpy spy(board, &instrument::resultAvailable);
    QVERIFY(spy.isValid());
    for (int poll = 0; poll < 60; ++poll) {
        for (quint8 reg : registers) {
            // Lengths from 0 to 5, so that both the one-byte and the four-byte registers get
            // answers that are empty, too short, exact and too long.
            QByteArray bytes(static_cast<int>(random.bounded(6)), '\0');
            for (char &b : bytes)
                b = static_cast<char>(random.bounded(256));
            // Small floats now and then, so that some readings are valid.
            if (random.bounded(3) == 0)
                bytes = relayCardModel::floatBytes(static_cast<float>(random.bounded(60.0) - 20.0));
            card->setRegister(reg, bytes);
        }
        // The fault hits between 1 and 8 requests. With up to five attempts per read, some polls
        // recover from it and others are lost.
        wire->server()->injectFault(relayCardModel::defaultAddress,
            faults.at(static_cast<int>(random.bounded(faults.size()))), static_cast<int>(random.bounded(8)) + 1);
        board->takeSample();
    }
    QVERIFY(spy.count() > 0);
    for (const QList<QVariant> &call : spy) {
        // Cuts off the five letters of the prefix card1, leaving the bare key name.
        const QString key = call.at(0).toString().mid(5);
        const double v = call.at(1).toDouble();
        if (key.startsWith(QLatin1String("Pressure")))
            QVERIFY2(v >= 0 && v <= asCard(3.9f), qPrintable(key));
        else if (key.startsWith(QLatin1String("Flowrate")))
            QVERIFY2(v >= 0 && v <= 50, qPrintable(key));
        else if (key.startsWith(QLatin1String("Current")))
            QVERIFY2(v > -0.1 && v <= 15, qPrintable(key));
        else if (key.endsWith(QLatin1String("State")))
            QVERIFY2(v >= 0 && v < 255, qPrintable(key));
        else
            QVERIFY2(call.at(1).type() == QVariant::Bool, qPrintable(key));
    }
}

void tst_boilerSwitchBoard::runsOnItsThread()
{
    board = new boilerSwitchBoard(store, &interfaces);
    board->setRetryWait(1);
    // The store stays in the main thread while the board emits from the worker, so results arrive
    // as queued events. The waiting macros below run the event loop that delivers them.
    connect(
        board, &instrument::resultAvailable, store, qOverload<const QString &, const QVariant &>(&datastore::store));
    QDomDocument doc;
    doc.setContent(QStringLiteral("<instrument type=\"boilerswitchboard\"><dataprepend>card1</dataprepend>"
                                  "<interface>bus1</interface><period>50</period></instrument>"));
    board->configure(doc.documentElement());
    card->setSense(1, 1);

    QThread worker;
    board->moveToThread(&worker);
    connect(&worker, &QThread::started, board, &boilerSwitchBoard::start);
    worker.start();

    // Needs at least six polls of 50 ms for the input to settle, so it also shows that the timer
    // really drives the board.
    QTRY_VERIFY_WITH_TIMEOUT(store->queryElement(QStringLiteral("card1Power1Sense")).value.toBool(), 15000);
    store->store(QStringLiteral("card1Power2Demand"), true);
    QTRY_VERIFY_WITH_TIMEOUT(card->relay(2), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(store->queryElement(QStringLiteral("card1Power2Control")).value.toBool(), 15000);

    // Waits until stop has finished in the worker, so the relay can be checked on the next line.
    // The stored demand for channel 2 is still true: stop turns this relay off regardless, and any
    // poll after it would turn it on again.
    QMetaObject::invokeMethod(board, &boilerSwitchBoard::stop, Qt::BlockingQueuedConnection);
    QVERIFY(!card->relay(2));
    // Stopped means stopped: no later poll switches the relay back on.
    QTest::qWait(200);
    QVERIFY(!card->relay(2));
    worker.quit();
    QVERIFY(worker.wait(10000));
    delete board;
    board = nullptr;
}

// Provides a main function with a QCoreApplication and no display, which is enough for the timers,
// threads and queued signals used here. The moc output is included after it because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_boilerSwitchBoard)
#include "tst_boilerSwitchBoard.moc"
