#include <QTemporaryDir>
#include <QTest>

#include "datastore.h"
#include "expression.h"
#include "xmlElement.h"

// A module folder without rules.so: every rule fails with the reason, and
// nothing crashes. The engine is looked up once per process, so the folder is
// set before the first expression exists.
class tst_expressionWithoutEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void evaluationFails();

private:
    QTemporaryDir emptyModules;
};

void tst_expressionWithoutEngine::initTestCase()
{
    QVERIFY(emptyModules.isValid());
    qputenv("HESTAVAR_MODULE_DIR", emptyModules.path().toLocal8Bit());
}

void tst_expressionWithoutEngine::evaluationFails()
{
    datastore store;
    store.store(QStringLiteral("count"), 7);
    expression e;
    e.configure(xmlElement(QStringLiteral("<rule><expression>count > 1</expression></rule>")));
    e.assignDatastore(&store);

    bool ok = true;
    QCOMPARE(e.evaluateDouble(QStringLiteral("count"), 8, &ok), 0.0);
    QVERIFY(!ok);
    const QString prefix = QStringLiteral("rule engine unavailable - ");
    QVERIFY2(e.lastError().startsWith(prefix), qPrintable(e.lastError()));
    QVERIFY2(e.lastError().contains(emptyModules.filePath(QStringLiteral("rules.so"))), qPrintable(e.lastError()));

    ok = true;
    QVERIFY(!e.evaluateBool(QStringLiteral("count"), 8, &ok));
    QVERIFY(!ok);
    QVERIFY(e.lastError().startsWith(prefix));
}

QTEST_GUILESS_MAIN(tst_expressionWithoutEngine)
#include "tst_expressionWithoutEngine.moc"
