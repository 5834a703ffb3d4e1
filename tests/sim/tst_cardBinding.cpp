/*
 * Drives a simulated relay card from the controller's side of a virtual bus and checks both
 * directions: register writes must switch the house's relays, and the house's readings and faults
 * must show in the card's registers or in the bus's answers. Each test starts from a fresh house,
 * card and bus. Bus traffic goes through short transactions in the helpers, house faults go in as
 * parsed text commands, and the events the house reports are read back from a memory buffer. A
 * relay change is waited for with a timeout, not expected as soon as the write returns.
 */
#include <QtTest>
#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

#include "cardBinding.h"
#include "eventReporter.h"
#include "i2cBusServer.h"
#include "i2cInterface.h"
#include "i2cTransaction.h"
#include "relayCardModel.h"
#include "simCommand.h"
#include "virtualBus.h"
#include "virtualHouse.h"

// A card of the house on a real virtual bus, reached through the controller's
// own bus interface, as the controller reaches it.
class tst_cardBinding : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void relaysReachTheHouse();
    void readingsReachTheRegisters();
    void busFaultsComeAndGo_data();
    void busFaultsComeAndGo();

private:
    bool readByte(int reg, quint8 *value);
    bool readFloat(int reg, float *value);
    bool writeByte(int reg, quint8 value);
    QList<QJsonObject> lines(const QString &event);

    QTemporaryDir *dir = nullptr;
    // Receives what the reporter writes; lines() parses it.
    QBuffer *out = nullptr;
    eventReporter *events = nullptr;
    virtualHouse *house = nullptr;
    relayCardModel *card = nullptr;
    virtualBus *wire = nullptr;
    // Borrowed from wire, so it has no delete in cleanup() and must not be used once wire is gone.
    i2cInterface *bus = nullptr;
};

// QtTest calls this before each test function and each data row, so no relay state, fault or event
// carries over from one row to the next.
void tst_cardBinding::init()
{
    dir = new QTemporaryDir();
    QVERIFY(dir->isValid());
    // Set before the house and the bus are built, so both already start with the temporary root in
    // the environment.
    qputenv("HESTAVAR_SYSROOT", dir->filePath(QStringLiteral("sysroot")).toLocal8Bit());
    out = new QBuffer();
    out->open(QIODevice::ReadWrite);
    events = new eventReporter(out);
    house = new virtualHouse(events, virtualHouse::settings());
    card = new relayCardModel();
    wire = new virtualBus();
    QVERIFY(wire->start());
    wire->server()->addDevice(relayCardModel::defaultAddress, card);
    // The name given here is the target that the fault and clear commands below address.
    new cardBinding(QStringLiteral("card1"), card, wire->server(), house, house);
    bus = wire->bus();
}

// Goes from user to used: the bus before the card registered on its server, the house before its
// reporter, the reporter before the buffer it writes to. Another order would leave a live object
// holding a dangling pointer.
void tst_cardBinding::cleanup()
{
    delete wire;
    delete card;
    delete house;
    delete events;
    delete out;
    delete dir;
}

bool tst_cardBinding::readByte(int reg, quint8 *value)
{
    const i2cTransaction transaction(bus, relayCardModel::defaultAddress);
    // The short circuit keeps the register from being touched when the card could not be
    // addressed.
    return transaction.isReady() && bus->readRegister(reg, 1, value);
}

bool tst_cardBinding::readFloat(int reg, float *value)
{
    quint8 bytes[4] = {};
    const i2cTransaction transaction(bus, relayCardModel::defaultAddress);
    const bool ok = transaction.isReady() && bus->readRegister(reg, 4, bytes);
    // The lowest register holds the lowest byte: 00 00 80 3F gives 0x3F800000, which is 1.0. The
    // cast on the top byte keeps a value of 0x80 or more from being shifted into the sign bit of
    // an int.
    quint32 bits = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (quint32(bytes[3]) << 24);
    std::memcpy(value, &bits, 4);
    return ok;
}

bool tst_cardBinding::writeByte(int reg, quint8 value)
{
    const i2cTransaction transaction(bus, relayCardModel::defaultAddress);
    return transaction.isReady() && bus->writeRegister(reg, 1, &value);
}

// Parses the whole buffer on each call, so counts run from the start of the test. The empty piece
// after the last line feed parses to an empty object and matches no event name.
QList<QJsonObject> tst_cardBinding::lines(const QString &event)
{
    QList<QJsonObject> found;
    for (const QByteArray &line : out->data().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("event")).toString() == event)
            found.append(o);
    }
    return found;
}

void tst_cardBinding::relaysReachTheHouse()
{
    QVERIFY(writeByte(relayCardModel::regRelay1, 1));
    QTRY_VERIFY_WITH_TIMEOUT(house->relayState(virtualHouse::relay::pump), 5000);
    QVERIFY(writeByte(relayCardModel::regRelay2, 1));
    QTRY_VERIFY_WITH_TIMEOUT(house->relayState(virtualHouse::relay::boiler), 5000);
    QVERIFY(writeByte(relayCardModel::regRelay1, 0));
    QTRY_VERIFY_WITH_TIMEOUT(!house->relayState(virtualHouse::relay::pump), 5000);
    // Boiler on with the pump stopped: the house sees it in the order the bus did.
    const QList<QJsonObject> faults = lines(QStringLiteral("fault"));
    // Pump on, then boiler on, gives no fault; only the last write, which stops the pump under a
    // running boiler, adds one.
    QCOMPARE(faults.size(), 1);
    QCOMPARE(faults.at(0).value(QStringLiteral("fault")).toString(), QStringLiteral("boilerWithoutPump"));
    QCOMPARE(lines(QStringLiteral("relay")).size(), 3);
}

void tst_cardBinding::readingsReachTheRegisters()
{
    float pressure = 0.0f;
    QVERIFY(readFloat(relayCardModel::regPressure1, &pressure));
    // The register carries 32 bits, so the model's double is rounded to float first. A pressure of
    // 1.2 would come back as about 1.20000005 and fail against the unrounded value.
    QCOMPARE(double(pressure), double(float(house->model().pressure())));
    quint8 status = 0;
    QVERIFY(readByte(relayCardModel::regPressure1Status, &status));
    QCOMPARE(int(status), int(relayCardModel::flagOK));

    QVERIFY(writeByte(relayCardModel::regRelay1, 1));
    QTRY_VERIFY_WITH_TIMEOUT(house->relayState(virtualHouse::relay::pump), 5000);
    float current = 0.0f;
    QVERIFY(readFloat(relayCardModel::regCurrent1, &current));
    QVERIFY(current > 0.1f);
    float heatingFlow = 0.0f;
    QVERIFY(readFloat(relayCardModel::regFlowrate2, &heatingFlow));
    QCOMPARE(double(heatingFlow), house->model().primaryFlow());
    quint8 sense = 0;
    QVERIFY(readByte(relayCardModel::regSense1, &sense));
    QCOMPARE(int(sense), 1);

    house->apply(simCommand::parse(QStringLiteral("fault card1 nanpressure")));
    QVERIFY(readFloat(relayCardModel::regPressure1, &pressure));
    QVERIFY(std::isnan(pressure));
    QVERIFY(readByte(relayCardModel::regPressure1Status, &status));
    QCOMPARE(int(status), int(relayCardModel::flagFault));
}

// A missing card still lets the transaction become ready and fails only at the read, so the two
// results have separate columns. The byte is compared only where the read succeeds.
void tst_cardBinding::busFaultsComeAndGo_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("addressOk");
    QTest::addColumn<bool>("readOk");
    QTest::addColumn<int>("byte");
    QTest::newRow("missing card") << "missing" << true << false << 0;
    QTest::newRow("refused address") << "refused" << false << false << 0;
    QTest::newRow("short reads") << "shortread" << true << false << 0;
    QTest::newRow("0xFF bytes") << "ff" << true << true << 0xFF;
}

void tst_cardBinding::busFaultsComeAndGo()
{
    QFETCH(QString, kind);
    QFETCH(bool, addressOk);
    QFETCH(bool, readOk);
    QFETCH(int, byte);

    house->apply(simCommand::parse(QStringLiteral("fault card1 ") + kind));
    quint8 value = 0;
    {
        // The inner block ends this transaction before the faults change and the next one is
        // opened.
        const i2cTransaction transaction(bus, relayCardModel::defaultAddress);
        QCOMPARE(transaction.isReady(), addressOk);
        if (addressOk) {
            QCOMPARE(bus->readRegister(relayCardModel::regSense1, 1, &value), readOk);
            if (readOk)
                QCOMPARE(int(value), byte);
        }
    }

    // A second fault, then clearing the first: the second stays in force.
    house->apply(simCommand::parse(QStringLiteral("fault card1 refused")));
    house->apply(simCommand::parse(QStringLiteral("clear card1 ") + kind));
    // Faults of one kind do not stack: in the refused row the second fault repeats the first, so
    // one clear makes the card answer again. In the other rows the refusal remains.
    QCOMPARE(i2cTransaction(bus, relayCardModel::defaultAddress).isReady(), kind == QLatin1String("refused"));

    house->apply(simCommand::parse(QStringLiteral("clear all")));
    QVERIFY(readByte(relayCardModel::regSense1, &value));
    QCOMPARE(int(value), 0);
}

QTEST_GUILESS_MAIN(tst_cardBinding)
#include "tst_cardBinding.moc"
