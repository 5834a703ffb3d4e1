/*
 * Pins down the JSON text that thingsboardJson produces, byte for byte. One pair of functions
 * feeds single QVariant values to convertVariant(), the other fills a datastore and asks
 * buildMessage() for a list of keys. The two are linked by one rule: a value that convertVariant()
 * answers with a null array is left out of the message, and a message with no values left is an
 * empty body. The time stamp changes with every run, so it is matched by pattern and checked on
 * its own in timestampIsNow().
 */
#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

#include <limits>

#include "datastore.h"
#include "thingsboardJson.h"

class tst_thingsboardJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertVariant_data();
    void convertVariant();
    void buildMessage_data();
    void buildMessage();
    void timestampIsNow();
};

void tst_thingsboardJson::convertVariant_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("json"); // a null array: the key is left out

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("double") << QVariant(21.5) << QByteArray("21.5");
    // Numbers keep six significant digits, so 123456789 loses its tail and switches to exponent
    // form.
    QTest::newRow("double six digits") << QVariant(123456789.0) << QByteArray("1.23457e+08");
    QTest::newRow("double small") << QVariant(0.00001) << QByteArray("1e-05");
    QTest::newRow("double negative") << QVariant(-3.25) << QByteArray("-3.25");
    // Six digits also hide the float's rounding error, which a longer form would show as
    // 0.100000001.
    QTest::newRow("float") << QVariant(0.1f) << QByteArray("0.1");
    QTest::newRow("int") << QVariant(-42) << QByteArray("-42");
    // Booleans are sent as the numbers 1 and 0, not as the JSON words.
    QTest::newRow("bool true") << QVariant(true) << QByteArray("1");
    QTest::newRow("bool false") << QVariant(false) << QByteArray("0");
    QTest::newRow("string") << QVariant(QStringLiteral("Open")) << QByteArray("\"Open\"");
    QTest::newRow("quote and backslash") << QVariant(QStringLiteral("a\"b\\c")) << QByteArray("\"a\\\"b\\\\c\"");
    QTest::newRow("control characters") << QVariant(QStringLiteral("l1\nl2\r\t\b\f") + QChar(1) + QChar(0x1f))
                                        << QByteArray("\"l1\\nl2\\r\\t\\b\\f\\u0001\\u001f\"");
    // Characters of Latin-1 above ASCII are written as escapes, which keeps the text plain ASCII;
    // those beyond Latin-1 become a question mark.
    QTest::newRow("latin-1 and beyond") << QVariant(QStringLiteral("21\u00b0C \u20ac"))
                                        << QByteArray("\"21\\u00b0C ?\"");
    // An empty string is still a value: its JSON is two quotes, which differs from the null array
    // of the rows below.
    QTest::newRow("empty string") << QVariant(QString()) << QByteArray("\"\"");
    QTest::newRow("unsigned") << QVariant(7u) << QByteArray();
    QTest::newRow("64-bit") << QVariant(qlonglong(7)) << QByteArray();
    QTest::newRow("date") << QVariant(QDate(2024, 1, 1)) << QByteArray();
    QTest::newRow("invalid") << QVariant() << QByteArray();
    // JSON has no way to write NaN or infinity, so such numbers are left out like the unsupported
    // types.
    QTest::newRow("double nan") << QVariant(nan) << QByteArray();
    QTest::newRow("double inf") << QVariant(-inf) << QByteArray();
    QTest::newRow("float nan") << QVariant(std::numeric_limits<float>::quiet_NaN()) << QByteArray();
}

void tst_thingsboardJson::convertVariant()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, json);
    const QByteArray got = thingsboardJson().convertVariant(value);
    // QByteArray treats a null and an empty array as equal, so the comparison below would not
    // notice one returned for the other.
    QCOMPARE(got.isNull(), json.isNull());
    QCOMPARE(got, json);
}

void tst_thingsboardJson::buildMessage_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QByteArray>("values"); // the text between "values": and the last brace; empty: no body

    // The map sorts its keys, while the message must follow the order of the list that is asked
    // for.
    const QVariantMap three { { "roomTemp", 21.5 }, { "pumpOn", true }, { "valve", QStringLiteral("Open") } };
    QTest::newRow("three keys") << three << QStringList({ "roomTemp", "pumpOn", "valve" })
                                << QByteArray("{\"roomTemp\":21.5,\"pumpOn\":1,\"valve\":\"Open\"}");
    // The lookup ignores letter case, but the message uses the spelling of the request: VALVE, not
    // valve.
    QTest::newRow("key order as asked, any letter case")
        << three << QStringList({ "VALVE", "roomtemp" }) << QByteArray("{\"VALVE\":\"Open\",\"roomtemp\":21.5}");
    // Three of the four keys drop out, before and after the one that stays, so a comma written too
    // early or too late would show.
    QTest::newRow("missing and unsigned left out, no stray comma")
        << QVariantMap { { "a", 7u }, { "b", 1 }, { "c", std::numeric_limits<double>::quiet_NaN() } }
        << QStringList({ "a", "gone", "b", "c" }) << QByteArray("{\"b\":1}");
    QTest::newRow("key escaped") << QVariantMap { { "odd\"key\\", 1 } } << QStringList({ "odd\"key\\" })
                                 << QByteArray("{\"odd\\\"key\\\\\":1}");
    QTest::newRow("no keys") << three << QStringList() << QByteArray();
    // Keys that are all unknown give the same result as no keys: no body at all, rather than one
    // with empty values.
    QTest::newRow("none present") << three << QStringList({ "x", "y" }) << QByteArray();
    QTest::newRow("only unsigned") << QVariantMap { { "u", 3u } } << QStringList({ "u" }) << QByteArray();
}

void tst_thingsboardJson::buildMessage()
{
    QFETCH(QStringList, keys);
    QFETCH(QVariantMap, stored);
    QFETCH(QByteArray, values);
    datastore store;
    // Goes through store() for each entry, so the data row's map is only a source and the lookup
    // under test is the datastore's own.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        store.store(it.key(), it.value());
    const QByteArray body = thingsboardJson().buildMessage(&store, keys);
    if (values.isEmpty()) {
        QVERIFY(body.isEmpty());
        return;
    }
    // The greedy group runs up to the last brace, so it takes in the whole values object with its
    // own closing brace. The dot option lets it pass over a line feed, should one appear, so the
    // comparison reports it.
    const QRegularExpression shape(
        QStringLiteral("^\\{\"ts\":\\d+,\"values\":(.*)\\}$"), QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = shape.match(QString::fromLatin1(body));
    QVERIFY2(m.hasMatch(), body.constData());
    QCOMPARE(m.captured(1).toLatin1(), values);
}

void tst_thingsboardJson::timestampIsNow()
{
    datastore store;
    store.store(QStringLiteral("k"), 1);
    // The clock is read on both sides of the call, so the stamp must lie between the two readings,
    // in milliseconds since the epoch.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QByteArray body = thingsboardJson().buildMessage(&store, { QStringLiteral("k") });
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const QByteArray prefix("{\"ts\":");
    QVERIFY(body.startsWith(prefix));
    // Cuts out the digits between the prefix and the first comma. With a 13-digit stamp the comma
    // is at index 19, and 19 - 6 gives the 13 characters.
    const qint64 ts = body.mid(prefix.size(), body.indexOf(',') - prefix.size()).toLongLong();
    QVERIFY(ts >= before && ts <= after);
}

QTEST_GUILESS_MAIN(tst_thingsboardJson)
#include "tst_thingsboardJson.moc"
