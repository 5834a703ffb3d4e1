/*
 * Tests i2cInterface through the sequence its callers use: grabBus, setAddress, register
 * transfers, releaseBus. Behind the interface stands a plain file for the real device path, a bus
 * server with device models and injected faults, or a bare socket that stays silent or answers
 * with garbage. init() builds a new bus and log capture for each test run, and startBus() adds the
 * server for the tests that want it. Outcomes are judged by return values, buffer contents,
 * captured log lines and the transfers the server recorded. Much of it turns on one rule: a
 * connection is kept from grab to grab until an error, and then it is opened again.
 */
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QRandomGenerator>

#include <atomic>
#include <cstring>
#include <poll.h>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

#include "captureDebugClient.h"
#include "debugComponent.h"
#include "i2cBusServer.h"
#include "i2cBusThread.h"
#include "i2cInterface.h"
#include "i2cRegisterTransfer.h"
#include "i2cVirtualProtocol.h"
#include "relayCardModel.h"
#include "unixSocket.h"
#include "virtualBus.h"

// The data tables use the fault as a column, which needs a type known to Qt's meta-type system.
// The macro has to stand outside the anonymous namespace below.
Q_DECLARE_METATYPE(i2cBusServer::fault)

namespace
{

// The caller supplies the document because the returned element is a handle into its tree, so doc
// has to live until configure() has used the element.
QDomElement interfaceElement(QDomDocument &doc, const QString &device)
{
    doc.setContent(QStringLiteral("<interface type=\"i2c\"><device>%1</device></interface>").arg(device));
    return doc.documentElement();
}

// A plain file opens like a character device, so the real transport can be
// exercised without any /dev/i2c-* node.
QString plainFile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("i2c-plain"));
    QFile f(path);
    // Opening for writing creates the file, or empties one left by an earlier call; the destructor
    // closes it.
    f.open(QIODevice::WriteOnly);
    return path;
}

// A model that answers every read with a counting pattern and keeps writes.
class patternModel : public i2cDeviceModel
{
public:
    int write(const QByteArray &bytes) override
    {
        written = bytes;
        // Returning the full size tells the server that all bytes were accepted.
        return bytes.size();
    }
    QByteArray read(int n) override
    {
        QByteArray out;
        // The pattern restarts at 0x10 for each read, whatever register was selected: four bytes
        // are 10 11 12 13. Tests can therefore tell from a byte's value where in the transfer it
        // belongs.
        for (int i = 0; i < n; ++i)
            out.append(static_cast<char>(0x10 + i));
        return out;
    }
    QByteArray written;
};

} // namespace

class tst_i2cInterface : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void identity();
    void grabFailsWithoutDevice_data();
    void grabFailsWithoutDevice();
    void contention_data();
    void contention();
    void neverTwoHolders();
    void realDeviceStaysOpenUntilAnError();
    void realTransportRefusesAddressOnPlainFile();
    void realTransportReadsAfterWritingTheRegister();

    void registerByteTruncated();
    void writeFraming();
    void transfers_data();
    void transfers();
    void batchStopsAtFirstFailure_data();
    void batchStopsAtFirstFailure();
    void oneConnectionUntilAnError_data();
    void oneConnectionUntilAnError();
    void stalledServerFailsWithinTimeout();
    void garbageRepliesStayInsideTheBuffer();
    void cardRegisters();
    void serverReplacesOnlyStaleSockets();

private:
    void startBus();

    // Created in init() and deleted in cleanup(), as is wire. dir and bus are borrowed from wire
    // and must not be deleted or used after it.
    captureDebugClient *capture = nullptr;
    virtualBus *wire = nullptr;
    const QTemporaryDir *dir = nullptr;
    i2cInterface *bus = nullptr;
    // The two models are members, not rebuilt by init(), so a pressure or relay set in one test is
    // still set in the next.
    patternModel model;
    relayCardModel card;
};

void tst_i2cInterface::init()
{
    capture = new captureDebugClient(10);
    wire = new virtualBus();
    dir = &wire->folder();
    QVERIFY(dir->isValid());
    bus = wire->bus();
    // Registered before the test body runs, so the log checks also see lines from the first grab.
    bus->debug->registerWithClient(capture);
}

void tst_i2cInterface::cleanup()
{
    // bus goes with wire while its debug component is still registered with capture, so capture is
    // deleted last.
    delete wire;
    delete capture;
}

// Brings up the virtual bus with the pattern model at 0x40 and the relay card at its default
// address. Tests that call this do not configure the bus themselves.
void tst_i2cInterface::startBus()
{
    QVERIFY(wire->start());
    wire->server()->addDevice(0x40, &model);
    wire->server()->addDevice(relayCardModel::defaultAddress, &card);
    // Recording starts before the test's first request, so entry 0 of transfers() is the address
    // selection and the register transfers follow from entry 1.
    wire->server()->setRecording(true);
}

void tst_i2cInterface::identity()
{
    QCOMPARE(bus->type(), QStringLiteral("i2c"));
    QCOMPARE(bus->name(), QStringLiteral("Interface"));
    QCOMPARE(bus->debug->name(), QStringLiteral("I2C Interface"));
    QCOMPARE(bus->debug->type(), 210u);
    QCOMPARE(bus->debug->level(), 2);

    // Instruments do not open the bus; open answers false and says nothing.
    QSignalSpy results(bus, &interface::resultAvailable);
    // A spy that failed to connect would also count 0, and the check below would pass without
    // proving anything.
    QVERIFY(results.isValid());
    QVERIFY(!bus->open());
    QVERIFY(!bus->open(QIODevice::ReadWrite));
    QCOMPARE(results.count(), 0);
    QVERIFY(capture->texts().isEmpty());
}

void tst_i2cInterface::grabFailsWithoutDevice_data()
{
    QTest::addColumn<QString>("device");
    // An empty device makes the test skip configure() altogether, while the other row configures a
    // path in the temporary folder where nothing exists.
    QTest::newRow("not configured") << QString();
    QTest::newRow("missing path") << QStringLiteral("no-such-bus");
}

void tst_i2cInterface::grabFailsWithoutDevice()
{
    QFETCH(QString, device);
    if (!device.isEmpty()) {
        QDomDocument doc;
        bus->configure(interfaceElement(doc, dir->filePath(device)));
    }

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!bus->grabBus());
    const qint64 elapsed = clock.elapsed();

    // Ten attempts fail alike: one line for them, not ten.
    QCOMPARE(capture->texts(),
        QStringList({ QStringLiteral("Failed to open the bus."), QStringLiteral("Failed to grab I2C bus") }));
    // The attempts are spread over about a second. Less than 950 ms would mean that the grab gave
    // up without waiting between them; the upper bound leaves room for a slow machine.
    QVERIFY2(elapsed >= 950 && elapsed < 5000, qPrintable(QString::number(elapsed)));
    // Two failures were logged, and errorString() holds the later one.
    QCOMPARE(bus->errorString(), QStringLiteral("Failed to grab I2C bus"));
}

void tst_i2cInterface::contention_data()
{
    QTest::addColumn<bool>("releaseEarly");
    QTest::newRow("released within the second") << true;
    QTest::newRow("held past ten attempts") << false;
}

// This thread holds the bus while a second one tries to grab it. The row decides whether the
// release comes during the second thread's attempts or after it has given up.
void tst_i2cInterface::contention()
{
    QFETCH(bool, releaseEarly);
    QDomDocument doc;
    bus->configure(interfaceElement(doc, plainFile(*dir)));

    QVERIFY(bus->grabBus());
    // Written by the second thread and read here only after wait() has returned, so it needs no
    // atomic.
    bool secondResult = false;
    QThread *second = QThread::create([this, &secondResult]() {
        secondResult = bus->grabBus();
        if (secondResult)
            bus->releaseBus();
    });
    second->start();
    // The second caller is now waiting on the held bus.
    QVERIFY(capture->waitFor(QStringLiteral("Bus already in use."), 10000));
    // By now the second thread has been refused at least once, so a success can only come from a
    // later attempt.
    if (releaseEarly)
        bus->releaseBus();
    // In the row that holds on, this wait must come before the release below, or the second thread
    // could still get the bus.
    QVERIFY(second->wait(15000));
    delete second;
    if (!releaseEarly)
        bus->releaseBus();

    QCOMPARE(secondResult, releaseEarly);
    const int busy = capture->count(QStringLiteral("Bus already in use."));
    if (releaseEarly) {
        QVERIFY2(busy >= 1 && busy < 10, qPrintable(QString::number(busy)));
        QVERIFY(!capture->contains(QStringLiteral("Failed to grab I2C bus")));
    } else {
        // Ten refusals in a row are logged as one line, and giving up is logged after it.
        QCOMPARE(busy, 1);
        QCOMPARE(capture->texts().last(), QStringLiteral("Failed to grab I2C bus"));
    }
}

// Four threads try 15 grabs each, and a counter kept inside the held section shows whether two of
// them were ever in it together.
void tst_i2cInterface::neverTwoHolders()
{
    QDomDocument doc;
    bus->configure(interfaceElement(doc, plainFile(*dir)));

    // Raised after a grab and lowered before the release, so it stays at 0 or 1 as long as the bus
    // excludes other callers.
    std::atomic<int> holders { 0 };
    std::atomic<int> overlaps { 0 };
    std::atomic<int> grabs { 0 };
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        threads << QThread::create([&]() {
            for (int i = 0; i < 15; ++i) {
                // Under contention a grab may run out of attempts. That is no failure here, and as
                // nothing is held there is nothing to release.
                if (!bus->grabBus())
                    continue;
                ++grabs;
                if (++holders > 1)
                    ++overlaps;
                // Holding the bus for 2 ms gives the other threads time to run into it.
                QThread::usleep(2000);
                // Must come before releaseBus(): the other way round, the next holder could count
                // to 2 although this one had already let go, and a false overlap would be
                // reported.
                --holders;
                bus->releaseBus();
            }
        });
        threads.last()->start();
    }
    for (QThread *t : threads) {
        QVERIFY(t->wait(60000));
        delete t;
    }
    QCOMPARE(overlaps.load(), 0);
    // Without a single successful grab, zero overlaps would prove nothing.
    QVERIFY(grabs.load() > 0);
}

void tst_i2cInterface::realDeviceStaysOpenUntilAnError()
{
    const QString path = plainFile(*dir);
    QDomDocument doc;
    bus->configure(interfaceElement(doc, path));
    QVERIFY(bus->grabBus());
    bus->releaseBus();
    // The device opened at the first grab serves the next ones, even with its path gone.
    QVERIFY(QFile::remove(path));
    // An open descriptor keeps working after its file is unlinked, so this grab succeeds only
    // because it does not open the path again.
    QVERIFY(bus->grabBus());
    // A plain file refuses the address: the grab with an error closes the device...
    QVERIFY(!bus->setAddress(0x30));
    bus->releaseBus();
    // Drops the line about the refused address, leaving just what the next grab logs.
    capture->clear();
    // ...and the next grab opens the path afresh.
    QVERIFY(!bus->grabBus());
    QCOMPARE(capture->count(QStringLiteral("Failed to open the bus.")), 1);
}

void tst_i2cInterface::realTransportRefusesAddressOnPlainFile()
{
    QDomDocument doc;
    bus->configure(interfaceElement(doc, plainFile(*dir)));
    // Opening a plain file works, so the grab succeeds, and the failure shows up at the address,
    // which a plain file cannot take.
    QVERIFY(bus->grabBus());
    QVERIFY(!bus->setAddress(0x30));
    bus->releaseBus();
    QCOMPARE(capture->texts(), QStringList { QStringLiteral("Failed to assign slave address.") });
    QCOMPARE(bus->errorString(), QStringLiteral("Failed to assign slave address."));
}

void tst_i2cInterface::realTransportReadsAfterWritingTheRegister()
{
    // Without a combined transfer (a plain file has none, like an SMBus-only
    // adapter) a register read writes the register byte, then reads.
    const QString path = plainFile(*dir);
    {
        // The inner scope closes f, so the five bytes are in the file before the bus opens it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ABCDE");
    }
    QDomDocument doc;
    bus->configure(interfaceElement(doc, path));
    // No setAddress() here: a plain file would refuse it, and this test is about the transfer
    // alone.
    QVERIFY(bus->grabBus());
    unsigned char value[4] = {};
    // 0x105 is cut to the register byte 0x05. Writing it at offset 0 replaces the A and moves the
    // file position to 1, so the four bytes read are BCDE.
    QVERIFY(bus->readRegister(0x105, 4, value));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(value), 4), QByteArray("BCDE"));
    // The file is at its end now: the next read comes back short.
    QVERIFY(!bus->readRegister(0x05, 1, value));
    bus->releaseBus();
    QCOMPARE(capture->texts(), QStringList { QStringLiteral("Failed to read from the i2c bus.") });
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The second register byte went to offset 5, the old end of the file, which gives 05 B C D E
    // 05, six bytes. The literal is split because B to E are hex digits and would otherwise be
    // taken into the \x05 escape.
    QCOMPARE(f.readAll(),
        QByteArray("\x05"
                   "BCDE\x05",
            6));
}

void tst_i2cInterface::registerByteTruncated()
{
    startBus();
    QVERIFY(bus->grabBus());
    QVERIFY(bus->setAddress(0x40));
    unsigned char value = 0;
    // Registers are one byte on the wire, so 0x1D0 has to go out as 0xD0.
    QVERIFY(bus->readRegister(0x1D0, 1, &value));
    bus->releaseBus();
    QCOMPARE(value, static_cast<unsigned char>(0x10));

    // One combined transfer: no other master can come between the register
    // byte and the read.
    const QList<i2cBusServer::transfer> sent = wire->server()->transfers();
    // The address selection and one transfer. A separate register write and read would make three.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(1).op, int(i2cVirtualProtocol::opWriteRead));
    QCOMPARE(sent.at(1).written, QByteArray("\xD0", 1));
    QCOMPARE(sent.at(1).requested, 1);
    QCOMPARE(sent.at(1).read, QByteArray("\x10", 1));
}

void tst_i2cInterface::writeFraming()
{
    startBus();
    QVERIFY(bus->grabBus());
    QVERIFY(bus->setAddress(0x40));
    unsigned char value = 0xA5;
    // A write goes out as one message with the register byte ahead of the data: 0x131 is cut to
    // 0x31, so the server sees 31 A5.
    QVERIFY(bus->writeRegister(0x131, 1, &value));
    unsigned char block[3] = { 1, 2, 3 };
    QVERIFY(bus->writeRegister(0x07, 3, block));
    bus->releaseBus();

    const QList<i2cBusServer::transfer> sent = wire->server()->transfers();
    // The address selection, then one entry for each writeRegister() call, however many bytes it
    // carries.
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.at(1).written, QByteArray("\x31\xA5", 2));
    QCOMPARE(sent.at(2).written, QByteArray("\x07\x01\x02\x03", 4));
    QVERIFY(capture->texts().isEmpty());
}

// Each row gives an address, a fault and a direction, then what setAddress() and the transfer must
// return and the one log line expected. Where addressOk is false no transfer is tried, so
// transferOk is false as well.
void tst_i2cInterface::transfers_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<i2cBusServer::fault>("fault");
    QTest::addColumn<bool>("isRead");
    QTest::addColumn<bool>("addressOk");
    QTest::addColumn<bool>("transferOk");
    QTest::addColumn<QString>("message");

    const QString noMessage;
    // A read can fail with either of two messages: this one when the request as a whole fails, as
    // on a NACK, a bus error or a lost connection, and the next one when data came back but too
    // few bytes.
    const QString regFail = QStringLiteral("Failed to write register to the i2c bus.");
    const QString readFail = QStringLiteral("Failed to read from the i2c bus.");
    const QString writeFail = QStringLiteral("Failed to write to the i2c bus.");
    QTest::newRow("read") << 0x40 << i2cBusServer::noFault << true << true << true << noMessage;
    QTest::newRow("write") << 0x40 << i2cBusServer::noFault << false << true << true << noMessage;
    // As on the real bus, selecting an absent address succeeds; the transfer is NACKed.
    QTest::newRow("read, nobody at address") << 0x22 << i2cBusServer::noFault << true << true << false << regFail;
    QTest::newRow("write, nobody at address") << 0x22 << i2cBusServer::noFault << false << true << false << writeFail;
    QTest::newRow("read, NACK") << 0x40 << i2cBusServer::nackAddress << true << true << false << regFail;
    QTest::newRow("address refused") << 0x40 << i2cBusServer::refuseAddress << true << false << false
                                     << QStringLiteral("Failed to assign slave address.");
    QTest::newRow("read, short") << 0x40 << i2cBusServer::shortRead << true << true << false << readFail;
    QTest::newRow("write, short") << 0x40 << i2cBusServer::shortWrite << false << true << false << writeFail;
    QTest::newRow("read, bus error") << 0x40 << i2cBusServer::failTransfer << true << true << false << regFail;
    QTest::newRow("write, bus error") << 0x40 << i2cBusServer::failTransfer << false << true << false << writeFail;
    // Bytes of 0xFF are valid data to the interface, so this read succeeds; judging the value is
    // left to the caller.
    QTest::newRow("read, 0xFF bytes") << 0x40 << i2cBusServer::ffBytes << true << true << true << noMessage;
    QTest::newRow("read, connection dropped") << 0x40 << i2cBusServer::disconnect << true << true << false << regFail;
    // 0x80 is one past 0x7F, the highest 7-bit address.
    QTest::newRow("out-of-range address")
        << 0x80 << i2cBusServer::noFault << true << false << false << QStringLiteral("Failed to assign slave address.");
}

void tst_i2cInterface::transfers()
{
    QFETCH(int, address);
    QFETCH(i2cBusServer::fault, fault);
    QFETCH(bool, isRead);
    QFETCH(bool, addressOk);
    QFETCH(bool, transferOk);
    QFETCH(QString, message);
    startBus();
    QVERIFY(bus->grabBus());
    // A dropped connection strikes after the address was selected, mid-transaction.
    const bool midTransaction = fault == i2cBusServer::disconnect;
    // The other faults are set before the address is selected, since refuseAddress has to meet
    // setAddress() itself.
    if (!midTransaction)
        wire->server()->injectFault(address, fault);
    QCOMPARE(bus->setAddress(address), addressOk);
    if (midTransaction)
        wire->server()->injectFault(address, fault, 1);

    unsigned char buffer[4] = { 0, 0, 0, 0 };
    // Stays false when the address was refused, which is what transferOk says in those rows.
    bool ok = false;
    if (addressOk)
        ok = isRead ? bus->readRegister(0x05, 4, buffer) : bus->writeRegister(0x05, 3, buffer);
    bus->releaseBus();

    QCOMPARE(ok, transferOk);
    QCOMPARE(capture->texts(), message.isEmpty() ? QStringList() : QStringList { message });
    if (isRead && transferOk) {
        // The last of four pattern bytes is 0x10 + 3 = 0x13, so checking buffer[3] shows that the
        // read was filled to its end.
        const unsigned char expected = fault == i2cBusServer::ffBytes ? 0xFF : 0x13;
        QCOMPARE(buffer[3], expected);
    }
    // A short read fails although the bytes that came were placed in the buffer.
    if (fault == i2cBusServer::shortRead)
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), 4), QByteArray("\x10\x11\x12\x00", 4));

    // Whatever happened, the next transaction starts afresh.
    wire->server()->clearFault(address);
    capture->clear();
    // The recovery uses 0x40 whatever address the row had, because the rows with 0x22 and 0x80
    // have no device to answer.
    QVERIFY(bus->grabBus());
    QVERIFY(bus->setAddress(0x40));
    QVERIFY(bus->readRegister(0x05, 2, buffer));
    bus->releaseBus();
    // A failure that was logged is followed by the line that it has ended.
    QCOMPARE(capture->texts(),
        message.isEmpty() ? QStringList() : QStringList { message + QStringLiteral(" - back after 0 s") });
}

void tst_i2cInterface::batchStopsAtFirstFailure_data()
{
    QTest::addColumn<i2cBusServer::fault>("fault");
    // Counts the transfers that were tried, including the one that failed: a short write in second
    // place gives 2, not 1.
    QTest::addColumn<int>("ran");
    QTest::addColumn<QString>("message");
    QTest::newRow("all succeed") << i2cBusServer::noFault << 3 << QString();
    QTest::newRow("first read short") << i2cBusServer::shortRead << 1
                                      << QStringLiteral("Failed to read from the i2c bus.");
    // A short write acts only on writes: the read before it went through.
    QTest::newRow("write short") << i2cBusServer::shortWrite << 2 << QStringLiteral("Failed to write to the i2c bus.");
    QTest::newRow("NACK") << i2cBusServer::nackAddress << 1
                          << QStringLiteral("Failed to write register to the i2c bus.");
    QTest::newRow("connection dropped") << i2cBusServer::disconnect << 1
                                        << QStringLiteral("Failed to write register to the i2c bus.");
}

void tst_i2cInterface::batchStopsAtFirstFailure()
{
    QFETCH(i2cBusServer::fault, fault);
    QFETCH(int, ran);
    QFETCH(QString, message);
    startBus();
    QVERIFY(bus->grabBus());
    QVERIFY(bus->setAddress(0x40));
    // Set after setAddress(), so the fault strikes the batch and not the address selection.
    wire->server()->injectFault(0x40, fault, 1);
    unsigned char first[2] = {};
    unsigned char written = 0x5A;
    unsigned char last[4] = {};
    // A read of two bytes, a write of one and a read of four. The last field starts at -1, and
    // succeeded() must still be false for a transfer that the batch never reached.
    i2cRegisterTransfer transfers[3]
        = { { 0x05, true, first, 2, -1 }, { 0x07, false, &written, 1, -1 }, { 0x05, true, last, 4, -1 } };
    QCOMPARE(bus->transferRegisters(transfers, 3), ran);
    bus->releaseBus();

    QCOMPARE(capture->texts(), message.isEmpty() ? QStringList() : QStringList { message });
    // With a failure the last transfer that ran does not count as succeeded. For the short write
    // ran is 2, so only transfer 0 is below 2 - 1 = 1; without a failure all three are below 3.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(transfers[i].succeeded(), i < ran - (message.isEmpty() ? 0 : 1));
    if (ran == 3)
        QCOMPARE(QByteArray(reinterpret_cast<char *>(last), 4), QByteArray("\x10\x11\x12\x13", 4));
    // One request on the wire after the address; the server stopped where the batch failed.
    const QList<i2cBusServer::transfer> sent = wire->server()->transfers();
    // The address selection is one entry and each transfer tried adds one, so a short write leaves
    // 1 + 2 = 3. A dropped connection leaves just the address entry.
    QCOMPARE(sent.size(), fault == i2cBusServer::disconnect ? 1 : 1 + ran);
    if (ran == 3)
        QCOMPARE(sent.at(2).written, QByteArray("\x07\x5A", 2));
}

void tst_i2cInterface::oneConnectionUntilAnError_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<i2cBusServer::fault>("fault");
    // 1 means that the first connection was kept, 2 that an error made the bus open another.
    QTest::addColumn<int>("connections");

    // Connections the server has accepted once the grab after the faulty one is done.
    QTest::newRow("no error") << 0x40 << i2cBusServer::noFault << 1;
    // The server itself is fine in this row, but an unanswered transfer also counts as an error
    // and costs the connection.
    QTest::newRow("nobody at address") << 0x22 << i2cBusServer::noFault << 2;
    QTest::newRow("address refused") << 0x40 << i2cBusServer::refuseAddress << 2;
    QTest::newRow("short read") << 0x40 << i2cBusServer::shortRead << 2;
    QTest::newRow("connection dropped") << 0x40 << i2cBusServer::disconnect << 2;
}

void tst_i2cInterface::oneConnectionUntilAnError()
{
    QFETCH(int, address);
    QFETCH(i2cBusServer::fault, fault);
    QFETCH(int, connections);
    startBus();
    unsigned char buffer[2] = {};
    // One complete transaction with two reads and a write. The && chain stops at the first
    // failure, and the bus is still released if it was grabbed, so the following grab does not
    // find it in use.
    auto grabAndRead = [&](int at) {
        const bool grabbed = bus->grabBus();
        const bool ok = grabbed && bus->setAddress(at) && bus->readRegister(0x05, 2, buffer)
            && bus->readRegister(0x06, 2, buffer) && bus->writeRegister(0x07, 2, buffer);
        if (grabbed)
            bus->releaseBus();
        return ok;
    };
    // Several grabs, each with several transfers, share one connection.
    QVERIFY(grabAndRead(0x40));
    QVERIFY(grabAndRead(0x40));
    // Checked before the fault is set, so a second connection counted later can only come from
    // what follows.
    QCOMPARE(wire->server()->connectionsAccepted(), 1);

    wire->server()->injectFault(address, fault, 1);
    // The rows that keep their connection are the ones without an error, so connections == 1 is
    // also the expected result of this call.
    QCOMPARE(grabAndRead(address), connections == 1);
    wire->server()->clearFault(address);
    // An error closes the connection at the release; the next grab connects afresh.
    QVERIFY(grabAndRead(0x40));
    QCOMPARE(wire->server()->connectionsAccepted(), connections);
    // Reconnecting happens once: the new connection is kept for later grabs just as the first one
    // was.
    QVERIFY(grabAndRead(0x40));
    QCOMPARE(wire->server()->connectionsAccepted(), connections);
}

void tst_i2cInterface::stalledServerFailsWithinTimeout()
{
    // A socket that is listened on but never served: connect succeeds, no reply comes.
    const QString path = dir->filePath(QStringLiteral("stalled.sock"));
    // The kernel completes connections to a listening socket without an accept(), so the client
    // gets through and then waits for a reply that never comes.
    const unixSocket listener(path, SOCK_STREAM);
    QVERIFY2(listener.isValid(), qPrintable(listener.error()));

    QDomDocument doc;
    bus->configure(interfaceElement(doc, path));
    QElapsedTimer clock;
    clock.start();
    // Connecting is all that a grab needs, so it succeeds here; the address is the first request
    // that waits for an answer.
    QVERIFY(bus->grabBus());
    QVERIFY(!bus->setAddress(0x30));
    bus->releaseBus();
    // The bound covers grab, address and release together, and shows that the wait for a reply is
    // limited.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(capture->texts(), QStringList { QStringLiteral("Failed to assign slave address.") });
}

void tst_i2cInterface::garbageRepliesStayInsideTheBuffer()
{
    // A bus server that answers every request with random replies: wrong
    // status, counts larger or smaller than asked, data cut short.
    const QString path = dir->filePath(QStringLiteral("garbage.sock"));
    // Declared before the server thread's joiner, as is stop, so both still exist while the
    // destructor joins the thread that uses them.
    const unixSocket socket(path, SOCK_STREAM);
    QVERIFY2(socket.isValid(), qPrintable(socket.error()));
    const int listener = socket.fd();

    std::atomic<bool> stop { false };
    // Stopped and joined however the test ends, also when a check fails early.
    struct joiner {
        std::atomic<bool> &stop;
        std::thread thread;
        // stop has to be set before join(), because the thread's outer loop runs until it sees the
        // flag.
        ~joiner()
        {
            stop = true;
            thread.join();
        }
    };
    joiner server { stop,
        std::thread([listener, &stop]() {
            // A fixed seed gives the same sequence of random numbers in each run, which makes a
            // failure easier to repeat.
            QRandomGenerator random(20261218);
            while (!stop) {
                pollfd waiting { listener, POLLIN, 0 };
                // Waits at most 50 ms for a client and then looks at stop again; a plain accept()
                // would block for as long as nobody connects.
                if (::poll(&waiting, 1, 50) <= 0)
                    continue;
                const int peer = ::accept(listener, nullptr, nullptr);
                if (peer < 0)
                    continue;
                char request[512];
                ssize_t got = 0;
                // One connection carries many requests. The loop ends when the client closes it or
                // the call fails, and the next client is then accepted.
                while ((got = ::recv(peer, request, sizeof request, 0)) > 0) {
                    // Half the time the count that was asked for (a read asks in its payload).
                    const bool isRead = got >= 5
                        && (request[0] == i2cVirtualProtocol::opRead || request[0] == i2cVirtualProtocol::opWriteRead);
                    // A read carries its count in bytes 3 and 4, low byte first: 04 00 asks for 4.
                    // For other requests it is the number of bytes after the 3-byte header, so a
                    // 6-byte request gives 3.
                    const int asked = isRead ? uchar(request[3]) | uchar(request[4]) << 8 : int(got) - 3;
                    // The other half of the time a count from 0 to 11, which may be smaller or
                    // larger than the 4 bytes the client asks for.
                    const int declared = random.bounded(2) ? asked : int(random.bounded(12));
                    QByteArray reply(3, '\0');
                    // About one reply in four has a failing status, from 1 to 255; the rest have
                    // status 0, so that some requests get through.
                    reply[0] = char(random.bounded(4) == 0 ? 1 + random.bounded(255) : 0);
                    reply[1] = char(declared & 0xFF);
                    reply[2] = char((declared >> 8) & 0xFF);
                    // Only a read carries data; now and then a stray byte follows any reply.
                    const int sent = !isRead ? 0 : random.bounded(2) ? declared : int(random.bounded(declared + 1));
                    const int stray = random.bounded(8) == 0 ? 1 : 0;
                    for (int i = 0; i < sent + stray; ++i)
                        reply.append(char(random.bounded(256)));
                    ::send(peer, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
                    // A cut reply ends the connection, so the client never waits for the rest.
                    if (isRead && sent < declared)
                        break;
                }
                ::close(peer);
            }
        }) };

    QDomDocument doc;
    bus->configure(interfaceElement(doc, path));
    const unsigned char guard = 0xEE;
    // Counts full reads, so that the test cannot pass merely because every reply was rejected
    // early.
    int completed = 0;
    for (int round = 0; round < 150; ++round) {
        // Bytes 4 to 7 are the read buffer, with four guard bytes on each side. If a reply
        // declaring 11 bytes were copied whole, it would run from index 4 to 14, over the upper
        // guard and past the array.
        unsigned char area[12];
        std::memset(area, guard, sizeof area);
        if (bus->grabBus() && bus->setAddress(0x40)) {
            if (bus->readRegister(0x05, 4, area + 4))
                ++completed;
            // The result does not matter: the call is there to put write replies, with their wrong
            // counts and stray bytes, through the interface too.
            bus->writeRegister(0x05, 2, area + 4);
        }
        bus->releaseBus();
        for (int i : { 0, 1, 2, 3, 8, 9, 10, 11 })
            QCOMPARE(area[i], guard);
    }
    // Some rounds must have got through the address and a full read, or the
    // replies never reached the data path.
    QVERIFY(completed > 0);
}

void tst_i2cInterface::cardRegisters()
{
    startBus();
    card.setPressure(1, 1.25f);
    // Connected before the write, so the relay change cannot be missed.
    QSignalSpy relaySpy(&card, &relayCardModel::relayChanged);
    QVERIFY(relaySpy.isValid());

    QVERIFY(bus->grabBus());
    QVERIFY(bus->setAddress(relayCardModel::defaultAddress));
    unsigned char raw[4] = {};
    QVERIFY(bus->readRegister(relayCardModel::regPressure1, 4, raw));
    // Least significant byte first: 1.25f is 0x3FA00000.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(raw), 4), QByteArray("\x00\x00\xA0\x3F", 4));
    unsigned char on = 1;
    QVERIFY(bus->writeRegister(relayCardModel::regRelay2, 1, &on));
    unsigned char readback = 0;
    // The state is read from a different register than the one written, so a 1 here comes from the
    // relay and is not an echo of the write.
    QVERIFY(bus->readRegister(relayCardModel::regRelay2Readback, 1, &readback));
    unsigned char missing = 0;
    // Reading a register that the card does not have is no bus error: the transfer succeeds and
    // the byte is 0xFF.
    QVERIFY(bus->readRegister(0x77, 1, &missing));
    bus->releaseBus();

    QCOMPARE(readback, static_cast<unsigned char>(1));
    QCOMPARE(missing, static_cast<unsigned char>(0xFF));
    QVERIFY(card.relay(2));
    QVERIFY(!card.relay(1));
    // The change can be reported after the write has already returned, so the count is waited for.
    // Exactly one signal is expected, with the relay number and its new state as arguments.
    QTRY_COMPARE_WITH_TIMEOUT(relaySpy.count(), 1, 5000);
    QCOMPARE(relaySpy.at(0).at(0).toInt(), 2);
    QCOMPARE(relaySpy.at(0).at(1).toBool(), true);
}

void tst_i2cInterface::serverReplacesOnlyStaleSockets()
{
    const QString plain = plainFile(*dir);
    {
        i2cBusThread refused;
        // A path holding something other than a socket must make start() fail.
        QVERIFY(!refused.start(plain));
    }
    // The refused start must also have left the file in place and not replaced it with a socket.
    QVERIFY(QFileInfo(plain).isFile());

    // A socket left behind by a bus that went away is taken over.
    const QString path = dir->filePath(QStringLiteral("again.sock"));
    {
        // This bus is gone at the closing brace, so the second one starts on a path that has been
        // used before.
        i2cBusThread first;
        QVERIFY(first.start(path));
    }
    i2cBusThread second;
    QVERIFY(second.start(path));
    second.server()->addDevice(0x40, &model);
    QDomDocument doc;
    bus->configure(interfaceElement(doc, path));
    // A successful start() alone would not show who owns the path; reading through it proves that
    // the second bus answers there.
    QVERIFY(bus->grabBus());
    QVERIFY(bus->setAddress(0x40));
    unsigned char value = 0;
    QVERIFY(bus->readRegister(0x01, 1, &value));
    bus->releaseBus();
}

// Nothing here needs a display, and the core application's event loop is enough for the waiting
// checks.
QTEST_GUILESS_MAIN(tst_i2cInterface)
#include "tst_i2cInterface.moc"
