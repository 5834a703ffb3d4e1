#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "plantRecord.h"

// The boiler's last stop as a new process of the same boot finds it, and what
// it must not believe: a record of another boot, one from the future, garbage.
class tst_plantRecord : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readBack_data();
    void readBack();
    void noRecord();
    void overrunPaid();
};

void tst_plantRecord::readBack_data()
{
    QTest::addColumn<QString>("bootThen");
    QTest::addColumn<qint64>("stoppedAt");
    QTest::addColumn<qint64>("readAt");
    QTest::addColumn<bool>("used");
    QTest::addColumn<qint64>("since");
    QTest::addColumn<qint64>("owed");

    // Overrun 60 s; boot clock in ms; the reader's boot is "b1".
    QTest::newRow("restart 5 s after the stop")
        << "b1" << qint64(100000) << qint64(105000) << true << qint64(5000) << qint64(55000);
    QTest::newRow("overrun passed") << "b1" << qint64(100000) << qint64(200000) << true << qint64(100000) << qint64(0);
    QTest::newRow("record of another boot")
        << "b0" << qint64(100000) << qint64(105000) << false << qint64(0) << qint64(0);
    QTest::newRow("stop in the future") << "b1" << qint64(100000) << qint64(50000) << false << qint64(0) << qint64(0);
}

void tst_plantRecord::readBack()
{
    QFETCH(QString, bootThen);
    QFETCH(qint64, stoppedAt);
    QFETCH(qint64, readAt);
    QFETCH(bool, used);
    QFETCH(qint64, since);
    QFETCH(qint64, owed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("plant.json"));
    qint64 now = stoppedAt;
    QString boot = bootThen;
    const plantRecord::clock clock { [&now]() { return now; }, [&boot]() { return boot; } };
    QString error;
    QVERIFY2(plantRecord(path, clock).boilerStopped(60000, &error), qPrintable(error));

    now = readAt;
    boot = QStringLiteral("b1");
    qint64 readSince = -1;
    qint64 readOwed = -1;
    QString why;
    QCOMPARE(plantRecord(path, clock).load(&readSince, &readOwed, &why), used);
    QCOMPARE(why.isEmpty(), used);
    if (used) {
        QCOMPARE(readSince, since);
        QCOMPARE(readOwed, owed);
    }
}

void tst_plantRecord::noRecord()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("plant.json"));
    qint64 since = 0;
    qint64 owed = 0;
    QString why;
    QVERIFY(!plantRecord(path).load(&since, &owed, &why));
    QVERIFY(why.isEmpty());

    QFile garbage(path);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("{\"boot\":");
    garbage.close();
    QVERIFY(!plantRecord(path).load(&since, &owed, &why));
    QVERIFY(why.contains(QLatin1String("not a plant record")));
}

// A stop that ran its overrun leaves nothing owed, but the boiler's stop
// stays when it was, for the minimum off time.
void tst_plantRecord::overrunPaid()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("plant.json"));
    qint64 now = 100000;
    const plantRecord::clock clock { [&now]() { return now; }, []() { return QStringLiteral("b1"); } };
    plantRecord record(path, clock);
    QString error;
    // Nothing of this boot to settle: nothing is written.
    QVERIFY2(record.overrunPaid(&error), qPrintable(error));
    QVERIFY(!QFile::exists(path));

    QVERIFY2(record.boilerStopped(60000, &error), qPrintable(error));
    now = 130000;
    QVERIFY2(record.overrunPaid(&error), qPrintable(error));
    now = 131000;
    qint64 since = -1;
    qint64 owed = -1;
    QString why;
    QVERIFY(record.load(&since, &owed, &why));
    QCOMPARE(since, qint64(31000));
    QCOMPARE(owed, qint64(0));
}

QTEST_GUILESS_MAIN(tst_plantRecord)
#include "tst_plantRecord.moc"
