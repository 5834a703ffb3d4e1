/*
 * Starts the real program, whose path is compiled in as HESTAVAR_BIN, and judges it from outside
 * by its messages, its output streams and its exit code. Where the program should keep running,
 * systemProcess starts it, a known message shows that startup has got far enough, the collected
 * messages are compared, and a requested stop must end with code 0. Where it should end by itself,
 * a plain QProcess waits for that. Configuration files are written to a fresh temporary directory
 * before the start, so that a run does not depend on files lying around on the machine.
 */
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "systemProcess.h"

class tst_startup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noArgumentsInEmptyDirectory_data();
    void noArgumentsInEmptyDirectory();
    void configMessages_data();
    void configMessages();
    void configRefused_data();
    void configRefused();
    void wordsNotUnderstood_data();
    void wordsNotUnderstood();
    void hashPin_data();
    void hashPin();
};

void tst_startup::noArgumentsInEmptyDirectory_data()
{
    QTest::addColumn<int>("stopSignal");
    // Signal numbers go through the table as int and come back in the expected stop message, for
    // example 15 for SIGTERM.
    QTest::newRow("stopped by SIGTERM") << int(SIGTERM);
    QTest::newRow("stopped by SIGINT") << int(SIGINT);
}

void tst_startup::noArgumentsInEmptyDirectory()
{
    QFETCH(int, stopSignal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    systemProcess program(QStringLiteral(HESTAVAR_BIN));
    program.setWorkingDirectory(dir.path());
    QVERIFY(program.start({}));
    // The last of the messages compared below, so once it is there the whole startup sequence can
    // be read.
    QVERIFY(program.waitForMessage(QStringLiteral("Starting instrument 1")));

    const QStringList lines = program.lines();
    const QRegularExpression format(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d : Level0 - Heating Control System - .+$"));
    const QStringList expected = { "Loading configuration...", "Trying config.xml...", "Could not open file.",
        "Starting system", "Starting instrument 0", "Starting instrument 1" };
    QStringList rootMessages;
    for (const QString &line : lines) {
        // Lines from other sources are skipped. Those that carry this name must match the full
        // format, time with milliseconds included.
        if (line.contains(QLatin1String(" - Heating Control System - "))) {
            QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
            // section() from field 1 to the end keeps the message whole, even if the separator
            // occurs in it again.
            rootMessages << line.section(QStringLiteral(" - Heating Control System - "), 1);
        }
    }
    // Only the beginning is compared, so later messages may follow. With too few messages mid()
    // returns a shorter list and the comparison fails.
    QCOMPARE(rootMessages.mid(0, expected.size()), expected);

    // It keeps running until asked to stop, then stops promptly and cleanly.
    QTest::qWait(300);
    QElapsedTimer clock;
    // Started after the pause above, so that only the stop itself is timed.
    clock.start();
    int exitCode = -1;
    QVERIFY(program.terminate(2000, &exitCode, stopSignal));
    QCOMPARE(exitCode, 0);
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(program.messages().contains(QStringLiteral("Stop requested by signal %1").arg(stopSignal)));
}

void tst_startup::configMessages_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("fileName"); // created in the working directory when not empty
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("expected"); // consecutive messages after "Loading configuration..."

    // The prefix is put before the file name as it stands: "/etc/heat" and "config.xml" make
    // "/etc/heatconfig.xml".
    QTest::newRow("prefix without trailing slash")
        << QStringList({ "-c", "/etc/heat" }) << ""
        << "" << QStringList({ "Trying /etc/heatconfig.xml...", "Could not open file." });
    // Because the expected messages must be consecutive, this also shows that a/config.xml is not
    // tried first.
    QTest::newRow("two prefixes, the second wins")
        << QStringList({ "-c", "a/", "-fs", "-c", "b/" }) << ""
        << "" << QStringList({ "Trying b/config.xml...", "Could not open file." });
    // The parse error that follows is not listed, since its wording and position are matched by a
    // pattern in configMessages().
    QTest::newRow("empty file") << QStringList() << "config.xml"
                                << "" << QStringList({ "Trying config.xml..." });
    // Differs from the accepted element only in its capitals.
    QTest::newRow("wrong document element")
        << QStringList() << "config.xml"
        << "<TelemetryDevice/>"
        << QStringList({ "Trying config.xml...", "This is not a telemetry device configuration file." });
    // The columns point at the slash that closes each element: the root tag takes columns 1 to 17,
    // <unknown/> takes 18 to 27 with its slash at 26. Any change to this text moves them. The
    // alarm names the first of the two problems and counts the other.
    QTest::newRow("valid empty configuration")
        << QStringList() << "config.xml"
        << "<telemetrydevice><unknown/><instrument type=\"nosuch\"/></telemetrydevice>"
        << QStringList({ "Trying config.xml...", "Loaded configuration file.",
               // Ignored as before, and now named.
               "Configuration problem: config.xml:1:26: unknown: Unknown element \"unknown\"",
               "Configuration problem: config.xml:1:53: instrument type=\"nosuch\": Unknown instrument type \"nosuch\"",
               "Alarm raised - Configuration problem: config.xml:1:26: unknown: Unknown element \"unknown\" (and 1 "
               "more)" });
}

void tst_startup::configMessages()
{
    QFETCH(QStringList, args);
    QFETCH(QString, fileName);
    QFETCH(QString, content);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The file object ends with this block, which flushes and closes the file before the program
    // starts.
    if (!fileName.isEmpty()) {
        QFile f(dir.filePath(fileName));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content.toUtf8());
    }
    systemProcess program(QStringLiteral(HESTAVAR_BIN));
    program.setWorkingDirectory(dir.path());
    QVERIFY(program.start(args));
    QVERIFY(program.waitForMessage(QStringLiteral("Starting system")));

    const QStringList messages = program.messages();
    const int at = messages.indexOf(QStringLiteral("Loading configuration..."));
    // indexOf() gives -1 for a missing message, and mid() would then compare from the top of the
    // list.
    QVERIFY(at >= 0);
    QCOMPARE(messages.mid(at + 1, expected.size()), expected);
    // The timers are made by the program, not read from a block: a start says nothing about that.
    for (const QString &message : messages)
        QVERIFY2(!message.contains(QLatin1String("not an instrument configuration block")), qPrintable(message));
    // The message at at + 1 is the attempt to open the file, so the parse error is at at + 2.
    // value() gives an empty string past the end, which fails the match instead of reading out of
    // range.
    if (fileName == QLatin1String("config.xml") && content.isEmpty()) {
        const QRegularExpression parseError(QStringLiteral("^Parse error at line \\d+, column \\d+: .+$"));
        QVERIFY2(parseError.match(messages.value(at + 2)).hasMatch(), qPrintable(messages.value(at + 2)));
    }
    int exitCode = -1;
    QVERIFY(program.terminate(5000, &exitCode));
    QCOMPARE(exitCode, 0);
}

void tst_startup::configRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("pipe") << "fifo"
                          << "Could not read file: config.xml is not a regular file";
    QTest::newRow("device") << "device"
                            << "Could not read file: config.xml is not a regular file";
    QTest::newRow("nested 350 KB deep") << "deep"
                                        << "Could not read file: config.xml nests elements deeper than 64 at line 1";
}

// A configuration that would hang, fill memory or overflow the parser's stack
// is refused, and the program runs on without it.
void tst_startup::configRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    if (kind == QLatin1String("fifo")) {
        // Opening a pipe for reading normally blocks until somebody opens it for writing, and
        // nobody does here.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("device")) {
        // A link to a device that delivers zero bytes without end, so reading to the end of the
        // file would never finish.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<telemetrydevice>" + QByteArray("<a>").repeated(50000) + QByteArray("</a>").repeated(50000)
            + "</telemetrydevice>");
    }
    systemProcess program(QStringLiteral(HESTAVAR_BIN));
    program.setWorkingDirectory(dir.path());
    QVERIFY(program.start({}));
    // Reaching this message is half of the test: the refused file must not stop the startup.
    QVERIFY(program.waitForMessage(QStringLiteral("Starting system")));
    const QStringList messages = program.messages();
    const int at = messages.indexOf(QStringLiteral("Trying config.xml..."));
    QVERIFY(at >= 0);
    // The refusal must come directly after the attempt to open the file.
    QCOMPARE(messages.value(at + 1), message);
    int exitCode = -1;
    QVERIFY(program.terminate(5000, &exitCode));
    QCOMPARE(exitCode, 0);
}

// A word the controller does not know starts nothing: a typing mistake in a
// unit file must not run the plant with some other meaning.
void tst_startup::wordsNotUnderstood_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    // The words before the wrong one are valid, so the error has to single out the last. It names
    // the option without its dash.
    QTest::newRow("unknown option") << QStringList({ "-c", "a/", "-x" }) << "hestavar: Unknown option 'x'.";
    QTest::newRow("-c as the last word") << QStringList({ "-fs", "-c" }) << "hestavar: Missing value after '-c'.";
    QTest::newRow("a stray word") << QStringList({ "-c", "a/", "fullscreen" })
                                  << "hestavar: Unexpected argument 'fullscreen'.";
}

void tst_startup::wordsNotUnderstood()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(HESTAVAR_BIN), args);
    // The program has to end by itself; if it started the plant instead, this wait would run out
    // and fail.
    QVERIFY(program.waitForFinished(20000));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    // Checked first, because an exit code means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    // The added line end makes sure that nothing follows the expected text on its line.
    QVERIFY2(errors.contains(error + QLatin1Char('\n')), qPrintable(errors));
    QVERIFY2(errors.contains(QLatin1String("usage: hestavar")), qPrintable(errors));
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

void tst_startup::hashPin_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("a PIN") << QByteArray("482916\n") << 0 << QString();
    // The end of input has to serve as the end of the PIN too.
    QTest::newRow("without a line end") << QByteArray("482916") << 0 << QString();
    QTest::newRow("too short") << QByteArray("482\n") << 2 << "hestavar: a PIN has 4 to 12 digits";
    QTest::newRow("not digits") << QByteArray("48a916\n") << 2 << "hestavar: a PIN has digits only";
    QTest::newRow("nothing") << QByteArray() << 2 << "hestavar: no PIN on standard input";
}

// hestavar --hash-pin reads the PIN from standard input, never the command
// line, and prints a hash the <screen><servicepin> key takes.
void tst_startup::hashPin()
{
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, error);
    QProcess program;
    program.start(QStringLiteral(HESTAVAR_BIN), { QStringLiteral("--hash-pin") });
    QVERIFY(program.waitForStarted(20000));
    program.write(input);
    // Gives the program its end of input. Without it, the rows that send no line end could leave
    // it waiting for more.
    program.closeWriteChannel();
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QByteArray out = program.readAllStandardOutput();
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    if (status != 0) {
        // Compared as a whole, so no usage text may come with it, unlike for a word not
        // understood.
        QCOMPARE(errors, error + QLatin1Char('\n'));
        QVERIFY(out.isEmpty());
        // A refused PIN leaves no hash to check further.
        return;
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
    // "$y$" is the crypt prefix of yescrypt. The output must be this one line, so that it can be
    // copied as it is.
    QVERIFY2(out.startsWith("$y$") && out.endsWith('\n') && out.count('\n') == 1, out.constData());
    QVERIFY(!out.contains("482916"));
    // The program takes its own hash: a config check with it finds nothing wrong.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Counts a partial write as a failure, so the check below does not run on half a file.
    const auto write = [&dir](const char *name, const QByteArray &text) {
        QFile f(dir.filePath(QLatin1String(name)));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    const QByteArray timerXml = "<heatingtimer/>";
    // trimmed() drops the line end of the output, leaving the bare hash as the element's text.
    QVERIFY(write("config.xml",
        "<telemetrydevice><screen><servicepin>" + out.trimmed() + "</servicepin></screen></telemetrydevice>"));
    QVERIFY(write("heatTimer.xml", timerXml) && write("waterTimer.xml", timerXml));
    QProcess check;
    // The slash is needed because -c is a prefix and not a directory: without it the name would
    // become the directory's name run together with "config.xml".
    check.start(QStringLiteral(HESTAVAR_BIN), { QStringLiteral("--check"), QStringLiteral("-c"), dir.path() + "/" });
    QVERIFY(check.waitForFinished(30000));
    QCOMPARE(check.exitCode(), 0);
}

// Runs with a QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(tst_startup)
#include "tst_startup.moc"
