/*
 * Feeds JSON values of several kinds to jsonNumber::toInteger, with a range for each, and checks
 * whether the value is taken and which number ends up in the output. The data function lays out
 * the rows and QtTest runs the test function once per row, so each conversion starts from a fresh
 * output variable.
 */
#include <QJsonValue>
#include <QTest>

#include <limits>

#include "jsonNumber.h"

class tst_jsonNumber : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toInteger_data();
    void toInteger();
};

void tst_jsonNumber::toInteger_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint64>("minimum");
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<qint64>("result");
    // The whole qint64 range serves as bounds for the huge values, so a refusal there can only
    // come from the value not fitting the type.
    const qint64 lowest = std::numeric_limits<qint64>::min();
    const qint64 highest = std::numeric_limits<qint64>::max();

    QTest::newRow("within") << QJsonValue(42) << qint64(0) << qint64(100) << true << qint64(42);
    // Both bounds are inclusive: 7 lies within 7 to 7.
    QTest::newRow("at both ends") << QJsonValue(7) << qint64(7) << qint64(7) << true << qint64(7);
    QTest::newRow("below") << QJsonValue(-1) << qint64(0) << qint64(100) << false << qint64(0);
    QTest::newRow("above") << QJsonValue(101) << qint64(0) << qint64(100) << false << qint64(0);
    QTest::newRow("fraction") << QJsonValue(2.5) << qint64(0) << qint64(100) << false << qint64(0);
    // -0.0 compares equal to 0, so it passes the lower bound and comes out as plain 0.
    QTest::newRow("negative zero") << QJsonValue(-0.0) << qint64(0) << qint64(100) << true << qint64(0);
    QTest::newRow("1e300") << QJsonValue(1e300) << lowest << highest << false << qint64(0);
    QTest::newRow("-1e300") << QJsonValue(-1e300) << lowest << highest << false << qint64(0);
    // The largest qint64 is no double: its nearest one, 2^63, is already out of range.
    QTest::newRow("2^63") << QJsonValue(9223372036854775808.0) << lowest << highest << false << qint64(0);
    // Unlike 2^63, -2^63 is both an exact double and a valid qint64, so the lowest value is taken.
    QTest::newRow("-2^63") << QJsonValue(-9223372036854775808.0) << lowest << highest << true << lowest;
    QTest::newRow("infinity") << QJsonValue(std::numeric_limits<double>::infinity()) << lowest << highest << false
                              << qint64(0);
    QTest::newRow("text") << QJsonValue(QStringLiteral("5")) << qint64(0) << qint64(100) << false << qint64(0);
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(0) << qint64(100) << false << qint64(0);
}

void tst_jsonNumber::toInteger()
{
    QFETCH(QJsonValue, value);
    QFETCH(qint64, minimum);
    QFETCH(qint64, maximum);
    QFETCH(bool, taken);
    QFETCH(qint64, result);
    // Refused rows expect this 0 again, so a refusal may not leave the rejected number behind.
    qint64 out = 0;
    QCOMPARE(jsonNumber::toInteger(value, minimum, maximum, &out), taken);
    QCOMPARE(out, result);
}

QTEST_GUILESS_MAIN(tst_jsonNumber)
#include "tst_jsonNumber.moc"
