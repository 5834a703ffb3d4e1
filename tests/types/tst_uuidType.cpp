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
    QVERIFY(b.fromString(text.toUpper()));
    QVERIFY(a == b);
    QCOMPARE(b.byteArray(), a.byteArray());
}

void tst_uuidType::fromByteArrayLengths_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("valid");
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
    QVERIFY(!id.fromString(QStringLiteral("123e4567-e89b-12d3-a456-42661417400")));
    QVERIFY(!id.fromString(QStringLiteral("123e4567-e89b-12d3-a456-4266141740000")));
    QCOMPARE(id.byteArray(), before);
    uuidType cleared;
    QVERIFY(cleared != id);
    QCOMPARE(cleared.byteArray(), QByteArray(16, '\0'));
}

QTEST_GUILESS_MAIN(tst_uuidType)
#include "tst_uuidType.moc"
