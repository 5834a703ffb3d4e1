/*
 * Checks the files that a writer places under a substitute system root: thermal zone temperatures
 * and links to the real proc files. The root is taken from an environment variable, so the tests
 * share one temporary folder and the last one points the variable elsewhere for a while.
 */
#include <QtTest>

#include "sysfsWriter.h"

namespace
{

// Gives an empty array for a file that cannot be opened as well as for an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_sysfsWriter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void thermalZone_data();
    void thermalZone();
    void procFilesAreTheControllersOwn();
    void unwritableRootIsReported();

private:
    // Lives as long as the test object, so files written by one test are still there for the next.
    QTemporaryDir root;
};

void tst_sysfsWriter::initTestCase()
{
    QVERIFY(root.isValid());
    qputenv("HESTAVAR_SYSROOT", root.path().toLocal8Bit());
    QVERIFY(sysfsWriter::rootIsSet());
    QCOMPARE(sysfsWriter::root(), root.path());
}

void tst_sysfsWriter::thermalZone_data()
{
    QTest::addColumn<int>("zone");
    QTest::addColumn<double>("celsius");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("millidegrees") << 0 << 48.312 << QByteArray("48312\n");
    // 45.0004 degrees are 45000.4 millidegrees, written as the whole number 45000.
    QTest::newRow("rounded") << 1 << 45.0004 << QByteArray("45000\n");
    QTest::newRow("below zero") << 2 << -3.5 << QByteArray("-3500\n");
}

void tst_sysfsWriter::thermalZone()
{
    QFETCH(int, zone);
    QFETCH(double, celsius);
    QFETCH(QByteArray, content);
    sysfsWriter w;
    QVERIFY2(w.writeThermalZone(zone, celsius), qPrintable(w.lastError()));
    QCOMPARE(readAll(root.path() + QStringLiteral("/sys/class/thermal/thermal_zone%1/temp").arg(zone)), content);
}

void tst_sysfsWriter::procFilesAreTheControllersOwn()
{
    sysfsWriter w;
    QVERIFY2(w.linkProcFiles(), qPrintable(w.lastError()));
    // Read through the link, /proc/self is whoever reads: here the test itself.
    QVERIFY(readAll(root.path() + QStringLiteral("/proc/self/status")).contains("VmRSS:"));
    QVERIFY(!readAll(root.path() + QStringLiteral("/proc/loadavg")).isEmpty());
    QCOMPARE(readAll(root.path() + QStringLiteral("/proc/net/route")), readAll(QStringLiteral("/proc/net/route")));
    // A second call must succeed although the links already exist.
    QVERIFY(w.linkProcFiles());
}

void tst_sysfsWriter::unwritableRootIsReported()
{
    // A regular file stands where the root folder should be, so no folder can be created beneath
    // it.
    QFile blocker(root.path() + QStringLiteral("/blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("HESTAVAR_SYSROOT", blocker.fileName().toLocal8Bit());
    sysfsWriter w;
    QVERIFY(!w.writeThermalZone(1, 40.0));
    QVERIFY(w.lastError().contains(blocker.fileName()));
    QVERIFY(!w.linkProcFiles());
    QVERIFY(w.lastError().contains(blocker.fileName()));
    // Puts the shared root back for whatever runs afterwards.
    qputenv("HESTAVAR_SYSROOT", root.path().toLocal8Bit());
}

QTEST_GUILESS_MAIN(tst_sysfsWriter)
#include "tst_sysfsWriter.moc"
