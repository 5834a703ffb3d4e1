/*
 * Checks the debug protocol byte by byte. Expected messages are put together by hand from
 * little-endian fields and compared with what debugMessage encodes, so an error made alike in
 * encoder and decoder still shows. Other tests hand parseMessage() whole messages, cut ones and
 * ones with false length fields, and check that a refused message leaves the target as it was. The
 * last tests cover the printed form and the path from debugComponent through debugClient to
 * transmit(). Each function ending in _data supplies rows, and the test of the same name runs once
 * per row.
 */
#include <QtEndian>
#include <QTest>

#include "debugClient.h"
#include "debugComponent.h"
#include "debugMessage.h"
#include "outputCapture.h"

namespace
{

// Sixteen consecutive byte values from first on, so a swapped or shifted byte shows in a
// comparison: 0x10 gives 10, 11, 12 up to 1f. Being predictable, the id can be written into
// expected bytes and text.
uuidType fixedUuid(char first)
{
    QByteArray bytes;
    for (int i = 0; i < 16; ++i)
        bytes.append(char(first + i));
    uuidType id;
    id.fromByteArray(bytes);
    return id;
}

// qToLittleEndian writes as many bytes as its argument type holds, so the parameter type must fit
// the buffer. The explicit size keeps zero bytes, which a plain C string would end at: 1 becomes
// 01 00 00 00.
QByteArray le32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

// Signed like the timestamp it encodes: -5 becomes fb followed by seven ff bytes.
QByteArray le64(qint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    return QByteArray(b, 8);
}

// Keeps every encoded message the base client hands on.
class recordingClient : public debugClient
{
public:
    // Registrations arrive here as well as log texts, so the list shows the order in which both
    // were sent.
    void transmit(QByteArray message) override { sent.append(message); }
    QList<QByteArray> sent;
};

} // namespace

class tst_debugMessage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void debugTextBytes_data();
    void debugTextBytes();
    void registrationBytes_data();
    void registrationBytes();
    void dataMessageBytes_data();
    void dataMessageBytes();
    void roundTrip();
    void rejectsTruncated_data();
    void rejectsTruncated();
    void rejectsHugeLengths_data();
    void rejectsHugeLengths();
    void otherTypesReadIdentityOnly();
    void printDetails();
    void clientEncodesWhatItAccepts();
};

void tst_debugMessage::debugTextBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("textBytes");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("plain") << QStringLiteral("Starting system") << QByteArray("Starting system");
    // One byte per character: this text takes four bytes, where UTF-8 would need six.
    QTest::newRow("latin-1") << QStringLiteral("d\u00e9j\u00e0") << QByteArray("d\xe9j\xe0");
    // The euro sign has no Latin-1 code and turns into a question mark, so the length field holds
    // 2.
    QTest::newRow("outside latin-1") << QStringLiteral("5\u20ac") << QByteArray("5?");
}

void tst_debugMessage::debugTextBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, textBytes);
    debugMessage m;
    m.UUID = fixedUuid(0x10);
    m.timestamp = 1797000000;
    m.level = 3; // neither level nor name travel in a debug text
    m.componentName = QStringLiteral("Data Store");
    m.debugData = text;

    // Marker ff, type 00, uuid, time, text length, text, two zero bytes. The literal needs its
    // explicit size because it contains a zero, where the conversion from a C string would stop.
    const QByteArray expected = QByteArray("\xff\x00", 2) + fixedUuid(0x10).byteArray() + le64(1797000000)
        + le32(quint32(textBytes.size())) + textBytes + QByteArray(2, '\0');
    QCOMPARE(m.createDebugMessage(), expected);
    // The fixed part is 2 + 16 + 8 + 4 + 2 = 32 bytes; "Starting system" adds 15 and gives 47.
    QCOMPARE(m.createDebugMessage().size(), 32 + textBytes.size());
}

void tst_debugMessage::registrationBytes_data()
{
    QTest::addColumn<bool>("hasParent");
    QTest::newRow("root") << false;
    QTest::newRow("child") << true;
}

void tst_debugMessage::registrationBytes()
{
    QFETCH(bool, hasParent);
    debugComponent root;
    root.configure(QStringLiteral("Heating Control System"), 0, -1);
    debugComponent store;
    store.configure(QStringLiteral("Data Store"), 1, -1);
    recordingClient client;
    // The root registers first in both rows. That puts the store's registration at index 1 and
    // gives the root a client before addChild() brings the store in.
    root.registerWithClient(&client);
    if (hasParent)
        root.addChild(&store);
    else
        store.registerWithClient(&client);

    // A component without a parent still sends the field, as sixteen zero bytes, so the offsets
    // behind it stay the same.
    const QByteArray parent = hasParent ? root.uuid().byteArray() : QByteArray(16, '\0');
    // The 1 is the component type given to configure() and the 10 is the byte length of the name.
    const QByteArray expected = QByteArray("\xff\x01", 2) + store.uuid().byteArray() + parent + le32(1) + le32(10)
        + QByteArray("Data Store") + QByteArray(2, '\0');
    QCOMPARE(client.registrations().size(), 2);
    QCOMPARE(client.registrations().at(1), expected);
    // Fixed part: 2 + 16 + 16 + 4 + 4 + 2 = 44 bytes.
    QCOMPARE(expected.size(), 44 + 10);
}

void tst_debugMessage::dataMessageBytes_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QByteArray>("valueBytes");
    // Anything that converts to text travels as text.
    QTest::newRow("int 5") << QVariant(5) << quint32(3) << QByteArray("5");
    QTest::newRow("double") << QVariant(2.5) << quint32(3) << QByteArray("2.5");
    QTest::newRow("bool") << QVariant(true) << quint32(3) << QByteArray("true");
    QTest::newRow("text") << QVariant(QStringLiteral("on")) << quint32(3) << QByteArray("on");
    // An invalid variant is still encoded, with code 0 and a value length of 0, rather than being
    // dropped.
    QTest::newRow("no conversion") << QVariant() << quint32(0) << QByteArray();
}

void tst_debugMessage::dataMessageBytes()
{
    QFETCH(QVariant, value);
    QFETCH(quint32, code);
    QFETCH(QByteArray, valueBytes);
    debugMessage m;
    m.UUID = fixedUuid(0x40);
    // The value length comes before the code and the name length, yet the name bytes precede the
    // value bytes. For the value 5 that is lengths 1 and 11, then "heatTimerOn", then "5".
    const QByteArray expected = QByteArray("\xff\x02", 2) + fixedUuid(0x40).byteArray()
        + le32(quint32(valueBytes.size())) + le32(code) + le32(11) + QByteArray("heatTimerOn") + valueBytes
        + QByteArray(2, '\0');
    QCOMPARE(m.createDataMessage(QStringLiteral("heatTimerOn"), value), expected);
}

void tst_debugMessage::roundTrip()
{
    debugMessage out;
    out.UUID = fixedUuid(0x20);
    out.parentUUID = fixedUuid(0x60);
    out.timestamp = -5; // signed on the wire
    // 10005 is 0x2715, so it needs more than one byte; a decoder reading just the lowest would
    // return 21.
    out.componentType = 10005;
    out.componentName = QStringLiteral("Boiler Switch Board");
    out.debugData = QStringLiteral("Relay 1 on");

    debugMessage text;
    QVERIFY(text.parseMessage(out.createDebugMessage()));
    QCOMPARE(text.messageType, (unsigned char)debugMessage::debugText);
    QVERIFY(text.UUID == out.UUID);
    QVERIFY(text.UUID.isValid());
    QCOMPARE(text.timestamp, out.timestamp);
    QCOMPARE(text.debugData, out.debugData);

    // A fresh object, so no field decoded from the text message can stand in for one the
    // registration failed to deliver.
    debugMessage reg;
    QVERIFY(reg.parseMessage(out.createRegistrationMessage()));
    QCOMPARE(reg.messageType, (unsigned char)debugMessage::registration);
    QVERIFY(reg.UUID == out.UUID);
    QVERIFY(reg.parentUUID == out.parentUUID);
    QCOMPARE(reg.componentType, 10005u);
    QCOMPARE(reg.componentName, out.componentName);
}

// The required size leaves out the two trailing zero bytes: parseMessage() does not ask for them.
// The debug text has 38 bytes in all and is accepted from 36 on.
void tst_debugMessage::rejectsTruncated_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<int>("required"); // the bytes the decoder must see
    debugMessage m;
    m.UUID = fixedUuid(0x30);
    m.timestamp = 1797000000;
    m.debugData = QStringLiteral("abcdef");
    m.componentName = QStringLiteral("Disk free");
    QTest::newRow("debug text") << m.createDebugMessage() << 30 + 6;
    QTest::newRow("registration") << m.createRegistrationMessage() << 42 + 9;
    // Built by hand because createDataMessage() yields type 2 without a time. The header is 2 + 16
    // + 8 + 4 + 4 + 4 = 38 bytes; the tag must be complete, but the value behind it need not be.
    const QByteArray timed = QByteArray("\xff\x03", 2) + fixedUuid(0x30).byteArray() + le64(1797000000) + le32(1)
        + le32(3) + le32(3) + QByteArray("tag") + QByteArray("1") + QByteArray(2, '\0');
    QTest::newRow("data with time") << timed << 38 + 3;
    // For type 2 the marker, type and uuid are enough: 2 + 16 = 18.
    QTest::newRow("data value") << m.createDataMessage(QStringLiteral("k"), 1) << 18;
}

void tst_debugMessage::rejectsTruncated()
{
    QFETCH(QByteArray, encoded);
    QFETCH(int, required);
    // Starts at the empty array and stops one byte short of the whole message, so each possible
    // cut is tried.
    for (int size = 0; size < encoded.size(); ++size) {
        // A copy on the heap of exactly `size` bytes, so the sanitizer sees any overread.
        QByteArray cut(encoded.constData(), size);
        cut.squeeze();
        debugMessage m;
        m.debugData = QStringLiteral("untouched");
        const bool accepted = m.parseMessage(cut);
        QCOMPARE(accepted, size >= required);
        if (!accepted) {
            // A refusal must come before any field is written; otherwise a caller would see half a
            // message.
            QCOMPARE(m.debugData, QStringLiteral("untouched"));
            QVERIFY(!m.UUID.isValid());
        }
    }
}

// The offsets point at the length field: 26 for a text, 38 for a name, 34 for a tag. The values
// aim at arithmetic slips: 2^31 turns negative as a signed int, and 42 + (2^32 - 30) wraps to 12
// in 32 bits, which would seem to fit.
void tst_debugMessage::rejectsHugeLengths_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("lengthOffset");
    QTest::addColumn<quint32>("length");
    QTest::newRow("text 2^32-1") << 0 << 26 << 0xFFFFFFFFu;
    QTest::newRow("text 2^31") << 0 << 26 << 0x80000000u;
    // The smallest false length: 30 + 21 = 51 exceeds the 50 bytes present, while 20 would just
    // fit.
    QTest::newRow("text one too many") << 0 << 26 << 21u;
    QTest::newRow("name 2^31-1") << 1 << 38 << 0x7FFFFFFFu;
    QTest::newRow("name 2^32-30") << 1 << 38 << 0xFFFFFFE2u;
    QTest::newRow("tag 2^32-1") << 3 << 34 << 0xFFFFFFFFu;
}

void tst_debugMessage::rejectsHugeLengths()
{
    QFETCH(int, type);
    QFETCH(int, lengthOffset);
    QFETCH(quint32, length);
    QByteArray data(50, 'x');
    data[0] = char(0xFF);
    data[1] = char(type);
    data.replace(lengthOffset, 4, le32(length));
    data.squeeze();
    debugMessage m;
    QVERIFY(!m.parseMessage(data));
    // For types 1 and 3 this shows that the type byte is not stored before the length has been
    // checked.
    QCOMPARE(m.messageType, (unsigned char)0);
}

void tst_debugMessage::otherTypesReadIdentityOnly()
{
    // Twenty bytes hold a complete identity, but type 0 also needs its time and length, 30 bytes
    // in all, so it is refused.
    QByteArray twenty = QByteArray("\xff\x00", 2) + fixedUuid(1).byteArray() + QByteArray(2, '\0');
    QCOMPARE(twenty.size(), 20);
    debugMessage rejected;
    QVERIFY(!rejected.parseMessage(twenty));

    // An unknown type is accepted with the 18 identity bytes alone. Type and uuid are taken over
    // and the other fields keep their values.
    QByteArray unknown = QByteArray("\xff\x09", 2) + fixedUuid(1).byteArray();
    debugMessage m;
    m.debugData = QStringLiteral("kept");
    QVERIFY(m.parseMessage(unknown));
    QCOMPARE(m.messageType, (unsigned char)9);
    QVERIFY(m.UUID == fixedUuid(1));
    QCOMPARE(m.debugData, QStringLiteral("kept"));
}

void tst_debugMessage::printDetails()
{
    debugMessage m;
    m.UUID = fixedUuid(0x10);
    m.parentUUID = fixedUuid(0x20);
    m.timestamp = 1797000000; // the test runs with TZ=UTC
    m.componentType = 1;
    m.componentName = QStringLiteral("Data Store");
    m.debugData = QStringLiteral("caf\u00e9");
    QCOMPARE(m.timestampDateTime().toUTC(), QDateTime(QDate(2026, 12, 11), QTime(14, 40), Qt::UTC));

    outputCapture out(stdout);
    m.messageType = debugMessage::debugText;
    m.printMessageDetails();
    m.messageType = debugMessage::registration;
    m.printMessageDetails();
    // A data value prints nothing, which is why the expected text ends with the registration.
    m.messageType = debugMessage::dataValue;
    m.printMessageDetails();

    const QString expected = QStringLiteral("Debug Message\n"
                                            "       My UUID = 10111213-1415-1617-1819-1a1b1c1d1e1f\n"
                                            "     Timestamp = (1797000000) Fri Dec 11 14:40:00 2026\n"
                                            "    Debug Data = caf\u00e9\n"
                                            "Registration Message\n"
                                            "Component Type = 1\n"
                                            "       My UUID = 10111213-1415-1617-1819-1a1b1c1d1e1f\n"
                                            "   Parent UUID = 20212223-2425-2627-2829-2a2b2c2d2e2f\n"
                                            "Component Name = Data Store\n");
    QCOMPARE(out.text(), expected);
}

void tst_debugMessage::clientEncodesWhatItAccepts()
{
    recordingClient client;
    // A message passes when its level is not above this one: 1 is sent, 2 is dropped before
    // transmit().
    client.logLevel = 1;
    debugComponent c;
    c.configure(QStringLiteral("Network"), 20, -1);
    c.registerWithClient(&client);
    c.log(QStringLiteral("kept"), 1);
    c.log(QStringLiteral("dropped"), 2);

    QCOMPARE(client.sent.size(), 2);
    // The registration goes out at once and is also kept by the client, in identical bytes.
    QCOMPARE(client.sent.at(0), client.registrations().at(0));
    debugMessage first;
    QVERIFY(first.parseMessage(client.sent.at(0)));
    QCOMPARE(first.componentName, QStringLiteral("Network"));
    debugMessage second;
    QVERIFY(second.parseMessage(client.sent.at(1)));
    QCOMPARE(second.messageType, (unsigned char)debugMessage::debugText);
    QCOMPARE(second.debugData, QStringLiteral("kept"));
    QVERIFY(second.UUID == c.uuid());
}

QTEST_GUILESS_MAIN(tst_debugMessage)
#include "tst_debugMessage.moc"
