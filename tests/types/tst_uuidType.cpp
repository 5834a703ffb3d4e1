/*
 * Checks how an identity moves between its three forms: generated, 36-character text and 16 raw
 * bytes. The tests compare through byteArray() and the equality operators, and isValid() tells a
 * set identity from a cleared one. The two ways in treat bad input differently: fromByteArray()
 * leaves sixteen zero bytes, while fromString() returns false and keeps what was there.
 */
#include <QTest>

#include "uuidType.h"

class tst_uuidType : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textRoundTrip();
    void fromByteArrayLengths_data();
    void fromByteArrayLengths();
    void malformedTextKeepsIdentity();
    void knownTextAndBytes();
};

void tst_uuidType::textRoundTrip()
{
    uuidType a;
    a.generateUuid();
    const QString text = a.toString();
    QCOMPARE(text.size(), 36);
    QCOMPARE(text, text.toLower());
    QCOMPARE(text.count(QLatin1Char('-')), 4);

    uuidType b;
    // Output is lower case, but parsing has to accept upper case as well and arrive at the same
    // bytes.
    QVERIFY(b.fromString(text.toUpper()));
    QVERIFY(a == b);
    QCOMPARE(b.byteArray(), a.byteArray());
}

void tst_uuidType::fromByteArrayLengths_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("valid");
    // One byte either side of 16 catches a check that only tests for a minimum or a maximum.
    QTest::newRow("15 bytes") << 15 << false;
    QTest::newRow("16 bytes") << 16 << true;
    QTest::newRow("17 bytes") << 17 << false;
    QTest::newRow("empty") << 0 << false;
}

void tst_uuidType::fromByteArrayLengths()
{
    QFETCH(int, length);
    QFETCH(bool, valid);
    uuidType id;
    // Starting from a generated identity shows that a wrong length wipes the old bytes; on a fresh
    // object the zeros would prove nothing.
    id.generateUuid();
    id.fromByteArray(QByteArray(length, '\x5a'));
    QCOMPARE(id.isValid(), valid);
    QCOMPARE(id.byteArray(), valid ? QByteArray(16, '\x5a') : QByteArray(16, '\0'));
}

void tst_uuidType::malformedTextKeepsIdentity()
{
    uuidType id;
    id.generateUuid();
    const QByteArray before = id.byteArray();
    QVERIFY(!id.fromString(QStringLiteral("not-a-uuid")));
    // One digit short (35 characters), then one too many (37), then the right 36 with a last
    // character that is not a hex digit, first ASCII and then not.
    QVERIFY(!id.fromString(QStringLiteral("123e4567-e89b-12d3-a456-42661417400")));
    QVERIFY(!id.fromString(QStringLiteral("123e4567-e89b-12d3-a456-4266141740000")));
    QVERIFY(!id.fromString(QStringLiteral("123e4567-e89b-12d3-a456-42661417400g")));
    QVERIFY(!id.fromString(QString::fromUtf8("123e4567-e89b-12d3-a456-42661417400\u00e9")));
    QVERIFY(!id.fromString(QString()));
    QCOMPARE(id.byteArray(), before);
    uuidType cleared;
    QVERIFY(cleared != id);
    QCOMPARE(cleared.byteArray(), QByteArray(16, '\0'));
}

// The text form and the 16 bytes are in the same order, as peers read them; equality
// looks at the bytes only, not at how the identity was obtained.
void tst_uuidType::knownTextAndBytes()
{
    const QByteArray bytes = QByteArray::fromHex("123e4567e89b12d3a456426614174000");
    uuidType fromText;
    QVERIFY(fromText.fromString(QStringLiteral("123E4567-E89B-12D3-A456-426614174000")));
    QCOMPARE(fromText.byteArray(), bytes);
    QCOMPARE(fromText.toString(), QStringLiteral("123e4567-e89b-12d3-a456-426614174000"));

    uuidType fromBytes;
    fromBytes.fromByteArray(bytes);
    QVERIFY(fromBytes.isValid());
    QVERIFY(fromBytes == fromText);
    QVERIFY(!(fromBytes != fromText));

    // Clearing one object must not disturb the other, so the two now differ.
    fromBytes.clear();
    QVERIFY(!fromBytes.isValid());
    QVERIFY(fromBytes != fromText);
}

QTEST_GUILESS_MAIN(tst_uuidType)
#include "tst_uuidType.moc"
