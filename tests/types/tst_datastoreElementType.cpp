/*
 * Pins down the byte frame that datastoreElementType writes and reads: marker, total length, key
 * length, key, type number, value and checksum, with the numbers in little-endian order. Fixed hex
 * bodies check the writer, round trips check both directions, and crafted or damaged frames check
 * what deserialise() refuses. The checksum leaves out the two bytes just before it, a rule that
 * several tests depend on. The last test checks the number an element keeps beside its value.
 */
#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

#include <cmath>

#include "datastoreElementType.h"

class tst_datastoreElementType : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void crcCatalogueValue();
    void exactFrames_data();
    void exactFrames();
    void roundTrip_data();
    void roundTrip();
    void lastTwoValueBytesAreOutsideTheChecksum();
    void rejections_data();
    void rejections();
    void anyBytesNeverReadOutOfBounds();
    void variantToDouble_data();
    void variantToDouble();

private:
    // A frame with the given fields and a valid checksum, so that a test reaches
    // the checks behind the checksum.
    static QByteArray craft(quint32 total, const QByteArray &key, quint32 type, const QByteArray &value);
};

// Gives the byte order of the frame whatever the byte order of the machine.
static QByteArray le32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

// `total` is written as given and not worked out from the parts, so a row can claim a length that
// does not match its bytes and still carry a valid checksum.
QByteArray tst_datastoreElementType::craft(quint32 total, const QByteArray &key, quint32 type, const QByteArray &value)
{
    QByteArray f
        = QByteArray::fromHex("abcd") + le32(total) + le32(static_cast<quint32>(key.size())) + key + le32(type) + value;
    // At this point `f` ends with the value. checksum() skips the last two bytes of `f` itself,
    // just as it does for a real frame.
    char b[2];
    qToLittleEndian(datastoreElementType::checksum(f), b);
    return f + QByteArray(b, 2);
}

// The two dots only fill the places that are left out, so the sum runs over 123456789, the
// customary check input for CRCs.
void tst_datastoreElementType::crcCatalogueValue()
{
    // datastoreElementType::checksum() leaves out the last two bytes of what it is given.
    QCOMPARE(datastoreElementType::checksum(QByteArrayLiteral("123456789..")), quint16(0xBB3D));
    // With one byte or none there is nothing left to sum, and the result stays 0.
    QCOMPARE(datastoreElementType::checksum(QByteArrayLiteral("1")), quint16(0));
    QCOMPARE(datastoreElementType::checksum(QByteArray()), quint16(0));
}

void tst_datastoreElementType::exactFrames_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("bodyHex"); // everything but the checksum

    // The total 0x20 is 32 bytes: marker 2, two lengths 8, key 8, type 4, value 8 and checksum 2.
    // The key thus starts at byte 10 and the value at byte 22.
    QTest::newRow("double under eight-character key") << "abcdefgh" << QVariant(1.5)
                                                      << QByteArray("abcd"
                                                                    "20000000"
                                                                    "08000000"
                                                                    "6162636465666768"
                                                                    "06000000"
                                                                    "000000000000f83f");
    // A bool takes a single value byte: 2 + 8 + 18 + 4 + 1 + 2 gives 35, or 0x23. The key is
    // turned into hex because the whole body is decoded from hex later.
    QTest::newRow("bool true") << "card1Power1Control" << QVariant(true)
                               << (QByteArray("abcd"
                                              "23000000"
                                              "12000000")
                                      + QByteArray("card1Power1Control").toHex()
                                      + "01000000"
                                        "01");
    // Text has neither a length nor an end mark of its own. Its size is what the total leaves
    // over: 24 - 2 - 8 - 5 - 4 - 2 = 3.
    QTest::newRow("text abc") << "abcde" << QVariant(QStringLiteral("abc"))
                              << QByteArray("abcd"
                                            "18000000"
                                            "05000000"
                                            "6162636465"
                                            "0a000000"
                                            "616263");
    QTest::newRow("int -2") << "i" << QVariant(-2)
                            << QByteArray("abcd"
                                          "15000000"
                                          "01000000"
                                          "69"
                                          "02000000"
                                          "feffffff");
    QTest::newRow("unsigned 7") << "u" << QVariant(7u)
                                << QByteArray("abcd"
                                              "15000000"
                                              "01000000"
                                              "75"
                                              "03000000"
                                              "07000000");
    QTest::newRow("float 1.5") << "f" << QVariant(1.5f)
                               << QByteArray("abcd"
                                             "15000000"
                                             "01000000"
                                             "66"
                                             "26000000"
                                             "0000c03f");
    // The type number is written but no value follows, so the frame ends after 17 bytes.
    // deserialise() refuses such a frame, as rejections_data() shows.
    QTest::newRow("64-bit integer has no value bytes") << "q" << QVariant(qint64(5))
                                                       << QByteArray("abcd"
                                                                     "11000000"
                                                                     "01000000"
                                                                     "71"
                                                                     "04000000");
    // Key and text are written as Latin-1, one byte per character, and what does not fit becomes
    // "?". This cannot be undone when reading, and two such keys can become the same.
    QTest::newRow("non-Latin-1 becomes ?") << QString::fromUtf8("k\u20ac") << QVariant(QString::fromUtf8("\u0416"))
                                           << QByteArray("abcd"
                                                         "13000000"
                                                         "02000000"
                                                         "6b3f"
                                                         "0a000000"
                                                         "3f");
}

void tst_datastoreElementType::exactFrames()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, bodyHex);

    const QByteArray frame = datastoreElementType(key, value).serialise();
    const QByteArray body = QByteArray::fromHex(bodyHex);
    // The two extra bytes are the checksum, which the hex bodies leave out.
    QCOMPARE(frame.size(), body.size() + 2);
    QCOMPARE(frame.left(body.size()).toHex(), body.toHex());
    // The total at byte 2 counts the whole frame, marker and checksum included.
    QCOMPARE(qFromLittleEndian<quint32>(frame.constData() + 2), quint32(frame.size()));
    // The checksum covers every byte but the last four.
    QCOMPARE(qFromLittleEndian<quint16>(frame.constData() + frame.size() - 2),
        datastoreElementType::checksum(frame.left(frame.size() - 2)));
}

void tst_datastoreElementType::roundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("bool false") << QVariant(false);
    QTest::newRow("int") << QVariant(-123456);
    // Above the range of a signed int, so reading it back as signed would give a negative number.
    QTest::newRow("uint") << QVariant(4000000000u);
    QTest::newRow("double") << QVariant(-21.125);
    QTest::newRow("float") << QVariant(3.25f);
    QTest::newRow("text") << QVariant(QStringLiteral("Open"));
}

void tst_datastoreElementType::roundTrip()
{
    QFETCH(QVariant, value);
    datastoreElementType in(QStringLiteral("card1Pressure1"), value);
    datastoreElementType out;
    QVERIFY(out.deserialise(in.serialise()));
    QCOMPARE(out.key, QStringLiteral("card1Pressure1"));
    // The type is compared on its own because QVariants of different number types can compare as
    // equal.
    QCOMPARE(out.value.userType(), value.userType());
    QCOMPARE(out.value, value);
}

void tst_datastoreElementType::lastTwoValueBytesAreOutsideTheChecksum()
{
    // An eight-character key puts the double at bytes 22 to 29 and the checksum at 30 and 31. The
    // checksum covers bytes 0 to 27, so changing the upper two bytes of the double from f8 3f to
    // 00 40 goes unnoticed.
    QByteArray frame = datastoreElementType(QStringLiteral("abcdefgh"), 1.5).serialise();
    frame[28] = 0x00;
    frame[29] = 0x40; // 1.5 becomes 2.0
    datastoreElementType out;
    QVERIFY(out.deserialise(frame));
    QCOMPARE(out.value.toDouble(), 2.0);
}

void tst_datastoreElementType::rejections_data()
{
    QTest::addColumn<QByteArray>("frame");
    // The frame is 27 bytes long. The copies below each change one byte and leave the rest as it
    // was.
    const QByteArray good = datastoreElementType(QStringLiteral("key"), 12.0).serialise();

    QByteArray marker = good;
    marker[1] = char(0xCE);
    QByteArray crc = good;
    crc[good.size() - 1] = char(crc.at(good.size() - 1) ^ 1);
    QByteArray keyByte = good;
    // Byte 10 is the first byte of the key. It is covered by the checksum, which no longer fits.
    keyByte[10] = 'K';

    QTest::newRow("shorter than 6 bytes") << QByteArray::fromHex("abcd0000");
    // Here the total of 6 agrees with the bytes received, but there is no room for the remaining
    // fields.
    QTest::newRow("6 bytes") << QByteArray::fromHex("abcd06000000");
    QTest::newRow("wrong marker") << marker;
    QTest::newRow("wrong checksum") << crc;
    QTest::newRow("changed key byte") << keyByte;
    QTest::newRow("truncated frame") << good.left(good.size() - 3);
    // The checksum is valid and 27 bytes arrive, so the claimed 200 is what has to be refused.
    QTest::newRow("total length beyond received") << craft(200, "key", 6, QByteArray(8, '\0'));
    QTest::newRow("key length beyond total")
        << craft(30, QByteArray(4, 'k'), 6, QByteArray(8, '\0')).replace(6, 4, le32(0x7fffffff));
    QTest::newRow("byte array type 12") << craft(20, "k", 12, "ab");
    QTest::newRow("64-bit integer type 4") << datastoreElementType(QStringLiteral("q"), qint64(5)).serialise();
    // The total of 21 is right for this frame. Only the value is at fault, with 4 bytes where a
    // double needs 8.
    QTest::newRow("double with 4 value bytes") << craft(21, "k", 6, QByteArray(4, '\0'));
    QTest::newRow("int with 1 value byte") << craft(18, "k", 2, QByteArray(1, '\0'));
    // A total of 8 ends inside the key length at bytes 6 to 9, so neither key nor value can fit,
    // although 18 bytes arrive.
    QTest::newRow("total below header") << craft(8, "k", 1, QByteArray(1, '\1'));
}

void tst_datastoreElementType::rejections()
{
    QFETCH(QByteArray, frame);
    datastoreElementType out;
    // Only the refusal is checked; what `out` holds afterwards is left open.
    QVERIFY(!out.deserialise(frame));
}

// Under the sanitizer build any read past the received bytes aborts the test.
void tst_datastoreElementType::anyBytesNeverReadOutOfBounds()
{
    // A fixed seed gives the same frames on each run, so a failure can be repeated.
    QRandomGenerator rng(20261218);
    const QByteArray seed = datastoreElementType(QStringLiteral("flowtemperature"), QStringLiteral("61.5")).serialise();
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        // The bound is one above the size, so both the empty frame and the uncut one can occur.
        QByteArray f = seed.left(static_cast<int>(rng.bounded(seed.size() + 1)));
        // None to three bytes are overwritten. The check for an empty frame in the loop prevents
        // an index into nothing.
        const int flips = static_cast<int>(rng.bounded(4));
        for (int i = 0; i < flips && !f.isEmpty(); ++i)
            f[static_cast<int>(rng.bounded(f.size()))] = char(rng.bounded(256));
        // Mend the checksum half of the time so that the later checks are reached.
        if (f.size() >= 4 && rng.bounded(2)) {
            // At least 4 bytes are present here, so the last two can hold the new checksum, worked
            // out over what comes before them.
            char b[2];
            qToLittleEndian(datastoreElementType::checksum(f.left(f.size() - 2)), b);
            f[f.size() - 2] = b[0];
            f[f.size() - 1] = b[1];
        }
        datastoreElementType out;
        // The copy is made to the exact size, so that spare room in `f` does not hide a read past
        // its end.
        if (out.deserialise(QByteArray(f.constData(), f.size())))
            ++accepted;
    }
    // The untouched frame must still be read. At least one accepted round shows that the loop also
    // got through all the checks and was not just refused early.
    datastoreElementType out;
    QVERIFY(out.deserialise(seed));
    QVERIFY(accepted > 0);
}

void tst_datastoreElementType::variantToDouble_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("double") << QVariant(2.5) << 2.5;
    QTest::newRow("bool true") << QVariant(true) << 1.0;
    QTest::newRow("numeric text") << QVariant("12.5") << 12.5;
    // Text that is no number gives 0.0, even though the same "on" reads as true when the store
    // looks for edges.
    QTest::newRow("word text") << QVariant("on") << 0.0;
    QTest::newRow("invalid") << QVariant() << 0.0;
    QTest::newRow("unsigned") << QVariant(7u) << 7.0;
}

void tst_datastoreElementType::variantToDouble()
{
    QFETCH(QVariant, value);
    QFETCH(double, expected);
    QCOMPARE(datastoreElementType::variantToDouble(value), expected);
    // The constructor fills exprDblValue by the same conversion.
    datastoreElementType e(QStringLiteral("k"), value);
    QCOMPARE(e.exprDblValue, expected);
    // An element accepts a write only under its own key in the exact letter case. "K" does not
    // match "k", so the call returns false and the number stays as it was.
    QVERIFY(!e.store(QStringLiteral("K"), 99));
    QCOMPARE(e.exprDblValue, expected);
}

QTEST_GUILESS_MAIN(tst_datastoreElementType)
#include "tst_datastoreElementType.moc"
