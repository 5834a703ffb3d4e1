/*
 * Checks the exact bytes terminalDebugClient prints by running the test program twice over. main()
 * looks for TST_TERMINAL_CHILD: with it set the process is a child that logs in the given mode
 * through childMain() and exits, otherwise it runs the tests. runChild() starts such a child and
 * returns its output split at line feeds, and the tests compare those pieces with fixed texts,
 * colours and times. Parent and child share this code, so a change to what a child logs needs the
 * matching change in the test that reads it.
 */
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include "debugComponent.h"
#include "debugMessage.h"
#include "terminalDebugClient.h"

// The terminal client writes to standard output, so the test runs itself as a
// child process that logs, and checks the bytes the child printed.
class tst_terminalDebugClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lineFormatAndColours();
    void timeIsUtcAtPrinting();
    void concurrentLinesNeverInterleave();
    void journalForm_data();
    void journalForm();

private:
    static QList<QByteArray> runChild(const QString &mode);
};

// Used by the child to produce lines and by the parent to count them, so both sides agree: 4
// threads with 500 lines each give 2000 lines.
static const int childThreads = 4;
static const int childLinesPerThread = 500;

// The journal modes name the child's own standard output (a pipe) in
// JOURNAL_STREAM, as the service manager does, or another stream.
static int journalChild(bool ownStream)
{
    struct stat st;
    // An exit code other than 0 makes runChild() return an empty list, which fails the size check
    // in the test.
    if (::fstat(STDOUT_FILENO, &st) != 0)
        return 2;
    // The stream is named by device and inode. Adding 1 to the inode names a stream that is not
    // this standard output, so the client must keep its terminal form.
    const qulonglong inode = ownStream ? qulonglong(st.st_ino) : qulonglong(st.st_ino) + 1;
    qputenv("JOURNAL_STREAM", QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(inode));
    // The variable is set before the client is constructed, so the client finds it no matter when
    // it looks.
    terminalDebugClient client;
    // With the limit at 1 the level 4 line must be missing in both forms. The level 2 warning is
    // above the limit too, and tells the forms apart: it is expected in the journal only.
    client.logLevel = 1;
    debugComponent root;
    root.configure(QStringLiteral("Heating Control System"), 0, -1);
    root.registerWithClient(&client);
    root.log(QStringLiteral("Starting system"), 0);
    root.log(QStringLiteral("Loaded configuration file."), 1);
    root.log(QStringLiteral("Checking available routes"), 4);
    root.log(QStringLiteral("Failed to grab I2C bus"), 2, debugMessage::warning);
    root.log(QStringLiteral("first\nsecond \\ third"), 0, debugMessage::error);
    return 0;
}

static int childMain(const QByteArray &mode)
{
    if (mode.startsWith("journal"))
        return journalChild(mode == "journal");
    terminalDebugClient client;
    // With -1 the lines of all levels from 0 to 5 are expected to come out.
    client.logLevel = -1;
    debugComponent root;
    root.configure(QStringLiteral("Heating Control System"), 0, -1);
    root.registerWithClient(&client);
    if (mode == "threads") {
        // Each thread logs through its own component at its own level, as
        // instruments do; every line must come out whole.
        QList<QThread *> threads;
        for (int t = 0; t < childThreads; ++t) {
            // The client is shared by reference while t is copied, since the loop changes it. The
            // component is made inside the thread, so the client is the object the threads have in
            // common.
            threads << QThread::create([&client, t]() {
                debugComponent own;
                // The last argument is the level for messages logged without one, so worker 2 must
                // print Level2 on every line.
                own.configure(QStringLiteral("Worker %1").arg(t), 10000, t);
                own.registerWithClient(&client);
                for (int i = 0; i < childLinesPerThread; ++i)
                    own.log(QStringLiteral("line %1 of worker %2").arg(i).arg(t));
            });
        }
        for (QThread *t : threads)
            t->start();
        // Waiting for every thread keeps the client alive until the last line is out.
        for (QThread *t : threads) {
            t->wait();
            delete t;
        }
        return 0;
    }
    for (int level = 0; level <= 5; ++level)
        root.log(QStringLiteral("Starting system"), level);
    root.log(QString::fromUtf8("caf\u00e9 \u20ac"), 0);
    // The length is given because the text holds a NUL: 6 + 1 + 5 = 12 characters.
    root.log(QString::fromLatin1("before\0after", 12), 0);
    return 0;
}

// Returns an empty list if the child does not start, does not finish within 60 seconds or reports
// a failure. Output ending in a line feed gives one more piece than it has lines, and that last
// piece is empty.
QList<QByteArray> tst_terminalDebugClient::runChild(const QString &mode)
{
    QProcess child;
    // Standard error stays apart, so a warning printed there cannot mix with the lines under test.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TST_TERMINAL_CHILD"), mode);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        return {};
    return child.readAllStandardOutput().split('\n');
}

void tst_terminalDebugClient::lineFormatAndColours()
{
    const QList<QByteArray> lines = runChild(QStringLiteral("levels"));
    QCOMPARE(lines.size(), 9); // eight lines and the empty text after the last newline

    // Indexed by level; levels 4 and 5 share one sequence. Each sequence is 5 bytes long, followed
    // by 12 characters of time such as 12:34:56.789.
    const QByteArray colours[] = { "\x1b[36m", "\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[02m", "\x1b[02m" };
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));
    for (int level = 0; level <= 5; ++level) {
        const QByteArray &line = lines.at(level);
        QVERIFY2(line.startsWith(colours[level]), line.constData());
        const QByteArray rest = line.mid(colours[level].size());
        QVERIFY(time.match(QString::fromLatin1(rest.left(12))).hasMatch());
        QCOMPARE(rest.mid(12),
            QByteArray(" : Level") + QByteArray::number(level) + " - Heating Control System - Starting system");
    }
    // The output is Latin-1: the accented e becomes the single byte E9, and the euro sign, which
    // Latin-1 lacks, becomes a question mark.
    QVERIFY(lines.at(6).endsWith(" - caf\xe9 ?"));
    // A NUL inside a text (process output can hold one) does not cut the line.
    QVERIFY(lines.at(7).endsWith(QByteArray(" - before\0after", 15)));
}

void tst_terminalDebugClient::timeIsUtcAtPrinting()
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QList<QByteArray> lines = runChild(QStringLiteral("levels"));
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QVERIFY(!lines.isEmpty());
    // Skips the 5 bytes of colour and takes the 12 characters of time.
    const QTime printed
        = QTime::fromString(QString::fromLatin1(lines.first().mid(5, 12)), QStringLiteral("hh:mm:ss.zzz"));
    QVERIFY(printed.isValid());
    // Only the time of day is printed, so across midnight the printed time could be smaller than
    // the one taken before it.
    if (before.date() != after.date())
        QSKIP("ran across midnight UTC");
    QVERIFY2(printed >= before.time().addMSecs(-1) && printed <= after.time(), lines.first().constData());
}

void tst_terminalDebugClient::concurrentLinesNeverInterleave()
{
    QList<QByteArray> lines = runChild(QStringLiteral("threads"));
    QCOMPARE(lines.size(), childThreads * childLinesPerThread + 1);
    QCOMPARE(lines.takeLast(), QByteArray());
    // The anchors make a line fail if pieces of another line are mixed into it. The groups after
    // the colour digit are the level, the component's name and the number in the text, which must
    // all be the same worker.
    const QRegularExpression whole(QStringLiteral("^\\x1b\\[3([2-6])m\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d : Level(\\d) - "
                                                  "Worker (\\d) - line \\d+ of worker (\\d)$"));
    QVector<int> perWorker(childThreads, 0);
    for (const QByteArray &line : qAsConst(lines)) {
        const QRegularExpressionMatch m = whole.match(QString::fromLatin1(line));
        QVERIFY2(m.hasMatch(), line.constData());
        QCOMPARE(m.captured(2), m.captured(3));
        QCOMPARE(m.captured(3), m.captured(4));
        ++perWorker[m.captured(3).toInt()];
    }
    // The total alone would not show one worker's line lost and another's printed twice.
    QCOMPARE(perWorker, QVector<int>(childThreads, childLinesPerThread));
}

void tst_terminalDebugClient::journalForm_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QList<QByteArray>>("expected"); // null entries: a terminal line ending so

    // The digit in angle brackets is the syslog priority: 5 for level 0, 6 for level 1, 4 for a
    // warning and 3 for an error, whatever their level.
    QTest::newRow("journal stream is standard output")
        << "journal"
        << QList<QByteArray> { "<5>Level0 - Heating Control System - Starting system",
               "<6>Level1 - Heating Control System - Loaded configuration file.",
               // Below the client's level, but a failure: the journal filters by priority.
               "<4>Level2 - Heating Control System - Failed to grab I2C bus",
               // One entry per message: line feeds and backslashes escaped.
               "<3>Level0 - Heating Control System - first\\nsecond \\\\ third", "" };
    // In terminal form the line feed is printed as it is, so the last message fills two lines and
    // its second half carries no colour, time or level.
    QTest::newRow("journal stream is another stream")
        << "journal-foreign"
        << QList<QByteArray> { " : Level0 - Heating Control System - Starting system",
               " : Level1 - Heating Control System - Loaded configuration file.",
               " : Level0 - Heating Control System - first", "second \\ third", "" };
}

void tst_terminalDebugClient::journalForm()
{
    QFETCH(QString, mode);
    QFETCH(QList<QByteArray>, expected);
    const QList<QByteArray> lines = runChild(mode);
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i) {
        // Journal lines are compared whole. In terminal form the first three lines hold a changing
        // time, so just their start and end are checked; from index 3 on there is no time and the
        // match is exact again.
        if (mode == QLatin1String("journal") || i >= 3)
            QCOMPARE(lines.at(i), expected.at(i));
        else
            QVERIFY2(lines.at(i).startsWith("\x1b[") && lines.at(i).endsWith(expected.at(i)), lines.at(i).constData());
    }
}

int main(int argc, char *argv[])
{
    // The child leaves before QCoreApplication or any test object exists.
    if (qEnvironmentVariableIsSet("TST_TERMINAL_CHILD"))
        return childMain(qgetenv("TST_TERMINAL_CHILD"));
    QCoreApplication app(argc, argv);
    tst_terminalDebugClient test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_terminalDebugClient.moc"
