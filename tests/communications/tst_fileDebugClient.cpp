#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include "debugComponent.h"
#include "fileDebugClient.h"
#include "outputCapture.h"

namespace
{

QString readFile(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll());
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

} // namespace

class tst_fileDebugClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void linesGoToTheFileOfTheirUtcDay();
    void levelFilter_data();
    void levelFilter();
    void missingDirectoryCostsOnlyTheMessage();
    void concurrentWritersNeverInterleave();
};

void tst_fileDebugClient::linesGoToTheFileOfTheirUtcDay()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    fileDebugClient client(dir.path() + QStringLiteral("/heating"));
    client.logLevel = 2;
    QDateTime now = utc(2026, 12, 17, 23, 59, 59);
    client.setClock([&now]() { return now; });

    debugComponent store;
    store.configure(QStringLiteral("Data Store"), 1, -1);
    store.registerWithClient(&client); // registrations write no line
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    store.log(QStringLiteral("before midnight"), 2);
    now = utc(2026, 12, 18, 0, 0, 1);
    store.log(QStringLiteral("after 100% midnight %1"));

    const QString id = store.UUIDasString().right(6);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({ "heating17_Dec_26.log", "heating18_Dec_26.log" }));
    QCOMPARE(readFile(dir.filePath("heating17_Dec_26.log")),
        QStringLiteral("Dec 17 23:59:59 Data_Store[%1]:2 before midnight\n").arg(id));
    QCOMPARE(readFile(dir.filePath("heating18_Dec_26.log")),
        QStringLiteral("Dec 18 00:00:01 Data_Store[") + id + QStringLiteral("]:0 after 100% midnight %1\n"));
}

void tst_fileDebugClient::levelFilter_data()
{
    QTest::addColumn<int>("clientLevel");
    QTest::addColumn<int>("messageLevel");
    QTest::addColumn<bool>("written");
    QTest::newRow("at the level") << 2 << 2 << true;
    QTest::newRow("above the level") << 2 << 3 << false;
    QTest::newRow("all levels") << -1 << 4 << true;
}

void tst_fileDebugClient::levelFilter()
{
    QFETCH(int, clientLevel);
    QFETCH(int, messageLevel);
    QFETCH(bool, written);
    QTemporaryDir dir;
    fileDebugClient client(dir.path() + QStringLiteral("/"));
    client.logLevel = clientLevel;
    debugComponent c;
    c.registerWithClient(&client);
    c.log(QStringLiteral("text"), messageLevel);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), written ? 1 : 0);
}

void tst_fileDebugClient::missingDirectoryCostsOnlyTheMessage()
{
    QTemporaryDir dir;
    const QString prefix = dir.path() + QStringLiteral("/missing/");
    fileDebugClient client(prefix);
    client.setClock([]() { return utc(2026, 12, 17, 8, 0, 0); });
    debugComponent c;
    c.configure(QStringLiteral("Heating Control System"), 0, -1);
    c.registerWithClient(&client);
    const QString fileName = prefix + QStringLiteral("17_Dec_26.log");
    {
        outputCapture out(stdout);
        c.log(QStringLiteral("one"));
        c.log(QStringLiteral("two"));
        QCOMPARE(out.text(), QStringLiteral("Could not append to \"%1\"\n").arg(fileName).repeated(2));
    }
    // The next message tries again and succeeds once the directory is there.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("missing")));
    c.log(QStringLiteral("three"));
    QVERIFY(readFile(fileName).endsWith(QStringLiteral(":0 three\n")));
}

void tst_fileDebugClient::concurrentWritersNeverInterleave()
{
    QTemporaryDir dir;
    fileDebugClient client(dir.path() + QStringLiteral("/"));
    client.logLevel = -1;
    const int writers = 4;
    const int perWriter = 300;
    const QString padding(200, QLatin1Char('p'));
    QList<debugComponent *> components;
    QList<QThread *> threads;
    for (int w = 0; w < writers; ++w) {
        auto *c = new debugComponent();
        c->configure(QStringLiteral("Writer %1").arg(w), 0, -1);
        c->registerWithClient(&client);
        components.append(c);
        threads.append(QThread::create([c, w, perWriter, padding]() {
            for (int i = 0; i < perWriter; ++i)
                c->log(QStringLiteral("w%1 n%2 %3 end").arg(w).arg(i).arg(padding), w);
        }));
    }
    for (QThread *t : threads)
        t->start();
    for (QThread *t : threads)
        QVERIFY(t->wait(60000));

    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QStringList lines = readFile(dir.filePath(files.first())).split(QLatin1Char('\n'));
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.size(), writers * perWriter);
    const QRegularExpression line(QStringLiteral(
        "^\\w{3} \\d\\d \\d\\d:\\d\\d:\\d\\d Writer_(\\d)\\[[0-9a-f]{6}\\]:(\\d) w(\\d) n(\\d+) p{200} end$"));
    QVector<int> next(writers, 0);
    for (const QString &l : qAsConst(lines)) {
        const QRegularExpressionMatch m = line.match(l);
        QVERIFY2(m.hasMatch(), qPrintable(l));
        const int w = m.captured(1).toInt();
        QCOMPARE(m.captured(2).toInt(), w);
        QCOMPARE(m.captured(3).toInt(), w);
        QCOMPARE(m.captured(4).toInt(), next[w]++); // each writer's lines stay in order
    }
    qDeleteAll(threads);
    qDeleteAll(components);
}

QTEST_GUILESS_MAIN(tst_fileDebugClient)
#include "tst_fileDebugClient.moc"
