/*
 * Checks which folder modules are looked for in, and what comes of asking a module there for an
 * entry point. Both tests depend on one environment variable: its value is saved before the first
 * test and put back after each row, because the directory rows overwrite it and the entry rows
 * need the folder that ctest named.
 */
#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include "moduleLoader.h"
#include "platform.h"

// ctest points HESTAVAR_MODULE_DIR at the build's module folder, where the
// probe module lies.
class tst_moduleLoader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void directory_data();
    void directory();
    void entry_data();
    void entry();

private:
    QByteArray m_modules;
};

void tst_moduleLoader::initTestCase()
{
    m_modules = qgetenv("HESTAVAR_MODULE_DIR");
    // A failure in initTestCase makes QtTest skip the test functions, so an unset variable shows
    // up once here and not as a row of puzzling load errors.
    QVERIFY2(!m_modules.isEmpty(), "HESTAVAR_MODULE_DIR is set by ctest");
}

void tst_moduleLoader::cleanup()
{
    qputenv("HESTAVAR_MODULE_DIR", m_modules);
}

void tst_moduleLoader::directory_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    // The paths are compared as text, so the ".." has to be folded first: a program in /usr/bin
    // expects /usr/lib/hestavar.
    const QString beside = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/hestavar"));
    QTest::newRow("unset: beside the program") << false << QByteArray() << beside;
    QTest::newRow("empty: beside the program") << true << QByteArray() << beside;
    QTest::newRow("set") << true << QByteArray("/opt/modules") << "/opt/modules";
}

void tst_moduleLoader::directory()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    // The variable still holds the value from ctest at this point; without clearing it the unset
    // row would test a set one.
    qunsetenv("HESTAVAR_MODULE_DIR");
    if (set)
        qputenv("HESTAVAR_MODULE_DIR", value);
    QCOMPARE(platform::moduleDirectory(), expected);
}

void tst_moduleLoader::entry_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QByteArray>("symbol");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("errorNames");
    QTest::newRow("present") << "probe" << QByteArray("hestavarProbe") << true << "";
    QTest::newRow("module missing") << "absent" << QByteArray("hestavarProbe") << false << "absent.so";
    QTest::newRow("entry point missing") << "probe" << QByteArray("hestavarNone") << false << "hestavarNone";
    // The expected text stops before the program's own release, so the row need not change with
    // it.
    QTest::newRow("module of another release")
        << "oldprobe" << QByteArray("hestavarProbe") << false << "is of release 0.9.0, the program of";
}

void tst_moduleLoader::entry()
{
    QFETCH(QString, module);
    QFETCH(QByteArray, symbol);
    QFETCH(bool, found);
    QFETCH(QString, errorNames);
    QString error;
    void *function = moduleLoader::entry(module, symbol.constData(), &error);
    QCOMPARE(function != nullptr, found);
    if (found) {
        QVERIFY(error.isEmpty());
        // Calling through the pointer shows that it is the wanted function, not merely non-null.
        // The cast has to match the probe's signature: no arguments, int returned.
        QCOMPARE(reinterpret_cast<int (*)()>(function)(), 42);
    } else {
        QVERIFY2(error.contains(errorNames), qPrintable(error));
    }
}

QTEST_GUILESS_MAIN(tst_moduleLoader)
#include "tst_moduleLoader.moc"
