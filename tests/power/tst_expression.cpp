/*
 * Runs small scripts through expression and checks the number, the condition, the success flag and
 * the error text that come back. Each script is wrapped in a rule element, handed over with
 * configure and evaluated with one key announced as changing, while other names are looked up in
 * an assigned datastore. Faulty and endless scripts must come back as failures with a reason.
 */
#include <QDomDocument>
#include <QElapsedTimer>
#include <QTest>

#include <cmath>

#include "datastore.h"
#include "expression.h"
#include "xmlElement.h"

namespace
{

QDomElement rule(const QString &script)
{
    // CDATA lets scripts use < and && unescaped; a script must not contain the sequence that ends
    // a CDATA section.
    return xmlElement(QStringLiteral("<rule><expression><![CDATA[%1]]></expression></rule>").arg(script));
}

} // namespace

class tst_expression : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void evaluate_data();
    void evaluate();
    void lastExpressionWins();
    void endlessLoopIsCutOff_data();
    void endlessLoopIsCutOff();
};

void tst_expression::evaluate_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<double>("expected"); // NaN: a value that is no number
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("condition");

    // The store holds current1 = 0.5, flag = true, label = "abc", count = 7;
    // each evaluation announces current1 changing to 0.05.
    QTest::newRow("changed key seen with new value") << "current1 < 0.1" << 1.0 << true << true;
    QTest::newRow("other keys from the store") << "count * 2" << 14.0 << true << true;
    QTest::newRow("true reads as 1") << "flag + 1" << 2.0 << true << true;
    QTest::newRow("text reads as 0") << "label" << 0.0 << true << false;
    QTest::newRow("pi") << "pi > 3.14159 && pi < 3.1416" << 1.0 << true << true;
    // The value stays -7, yet the condition is false: being different from zero is not enough.
    QTest::newRow("negative is false") << "-count" << -7.0 << true << false;
    // No value is still a run without error: ok is true, the number is NaN and the condition
    // false.
    QTest::newRow("empty program") << "" << qQNaN() << true << false;
    QTest::newRow("no number") << "'x' * 2" << qQNaN() << true << false;
    QTest::newRow("syntax error") << "count >" << 0.0 << false << false;
    QTest::newRow("unknown name") << "missingKey > 1" << 0.0 << false << false;
    QTest::newRow("throws") << "throw 5" << 0.0 << false << false;
    QTest::newRow("endless recursion") << "function f() { return f(); } f()" << 0.0 << false << false;
}

void tst_expression::evaluate()
{
    QFETCH(QString, script);
    QFETCH(double, expected);
    QFETCH(bool, ok);
    QFETCH(bool, condition);

    datastore store;
    store.store(QStringLiteral("current1"), 0.5);
    store.store(QStringLiteral("flag"), true);
    store.store(QStringLiteral("label"), QStringLiteral("abc"));
    store.store(QStringLiteral("count"), 7);

    expression e;
    e.configure(rule(script));
    e.assignDatastore(&store);
    // Starts as the opposite of what is expected, so a call that does not write the flag fails the
    // comparison.
    bool ran = !ok;
    const double result = e.evaluateDouble(QStringLiteral("current1"), 0.05, &ran);
    QCOMPARE(ran, ok);
    // NaN is not equal even to itself, hence the separate check.
    if (std::isnan(expected))
        QVERIFY(std::isnan(result));
    else
        QCOMPARE(result, expected);
    QCOMPARE(e.lastError().isEmpty(), ok);

    bool ranBool = !ok;
    QCOMPARE(e.evaluateBool(QStringLiteral("current1"), 0.05, &ranBool), condition);
    QCOMPARE(ranBool, ok);
}

void tst_expression::lastExpressionWins()
{
    QDomDocument doc;
    // The tag names differ in case, yet both expressions are read and the later one replaces the
    // first.
    QVERIFY(doc.setContent(QStringLiteral("<Rule><expression>1</expression><EXPRESSION>2</EXPRESSION></Rule>")));
    expression e;
    e.configure(doc.documentElement());
    bool ok = false;
    QCOMPARE(e.evaluateDouble(QStringLiteral("k"), 0, &ok), 2.0);
    QVERIFY(ok);

    // An element that is not a rule leaves the expression as it was.
    QVERIFY(doc.setContent(QStringLiteral("<other><expression>3</expression></other>")));
    e.configure(doc.documentElement());
    QCOMPARE(e.evaluateDouble(QStringLiteral("k"), 0, &ok), 2.0);
}

void tst_expression::endlessLoopIsCutOff_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("while") << "while (true) {}";
    QTest::newRow("for with work") << "var i = 0; for (;;) { i = i + 1; }";
}

void tst_expression::endlessLoopIsCutOff()
{
    QFETCH(QString, script);
    expression e;
    e.configure(rule(script));
    e.setTimeLimit(100);
    QElapsedTimer clock;
    clock.start();
    bool ok = true;
    QCOMPARE(e.evaluateDouble(QStringLiteral("k"), 1, &ok), 0.0);
    QVERIFY(!ok);
    // Far above the 100 ms limit, so a busy machine does not fail the test.
    QVERIFY2(clock.elapsed() < 5000, "the evaluation was not cut off");
    QCOMPARE(e.lastError(), QStringLiteral("evaluation stopped after 100 ms"));

    // The engine is usable again afterwards.
    e.configure(rule(QStringLiteral("k + 1")));
    // k is announced as 1, so 1 + 1 = 2; the cut-off leaves no stop state behind for the next
    // script.
    QCOMPARE(e.evaluateDouble(QStringLiteral("k"), 1, &ok), 2.0);
    QVERIFY(ok);
}

QTEST_GUILESS_MAIN(tst_expression)
#include "tst_expression.moc"
