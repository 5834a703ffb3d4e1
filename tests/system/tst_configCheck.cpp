/*
 * Writes small configuration files, runs the program on them and compares its reports with
 * expected text. Two routes are tested: a --check run, which ends by itself and gives output lines
 * and an exit status, and an ordinary start through systemProcess, whose log is searched before a
 * signal ends it. Tests that write files use a temporary directory of their own, so none depends
 * on what another left behind. Expected positions count lines and columns in the XML built here,
 * so a change to its layout, even to the indentation, moves them.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "systemProcess.h"

// `hestavar --check -c DIR`: every problem with file, line and column, and the
// exit status an installer's script can act on; and the same check at start.
class tst_configCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void problemsReported_data();
    void problemsReported();
    void exampleChecksClean();
    void startShowsTheProblem();
    void unreadableIsNamed();
    void checkAgreesWithStart_data();
    void checkAgreesWithStart();
    void unpublishedKeyRaisesAnAlarm();

private:
    static void write(const QString &path, const QByteArray &content);
    static int check(const QString &dir, QStringList *lines);
};

namespace
{

// A valid schedule, written as heatTimer.xml and as waterTimer.xml wherever the timers are not
// what is being tested, so that they add no report of their own.
const QByteArray timerFile = "<heatingtimer><period><daymask>127</daymask><starthour>6</starthour>"
                             "<startminute>30</startminute><duration>60</duration></period></heatingtimer>\n";

QByteArray config(const QByteArray &body)
{
    return "<telemetrydevice>\n" + body + "</telemetrydevice>\n";
}

} // namespace

// A failing QVERIFY returns from this helper only: the failure is recorded, but the calling test
// runs on. The file is closed on return, so its content is written out before a program is started
// on it.
void tst_configCheck::write(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Returns the exit status, or -1 when the program crashed or took longer than 30 s; no test
// expects -1. After a timeout `lines` is left as it was.
int tst_configCheck::check(const QString &dir, QStringList *lines)
{
    QProcess program;
    // Only standard output is split into lines, so text on standard error cannot upset the line
    // counts the tests compare.
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(
        QStringLiteral(HESTAVAR_BIN), { QStringLiteral("--check"), QStringLiteral("-c"), dir + QLatin1Char('/') });
    if (!program.waitForFinished(30000))
        return -1;
    *lines = QString::fromLocal8Bit(program.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

// Status 1 goes with problems found in the files, 0 with none or with warnings only, and 2 with a
// file that could not be opened. The values of a row must follow the order in which the columns
// are added.
void tst_configCheck::problemsReported_data()
{
    QTest::addColumn<QByteArray>("configXml");
    QTest::addColumn<QByteArray>("heatTimerXml");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("expected"); // each a line ending, after "<dir>/"

    // The column is that of the character ending the start tag's name and attributes: four spaces
    // and the seven characters of <perod> make 11. The line is 4, after the root, the instrument
    // and its device.
    QTest::newRow("misspelt key") << config("  <instrument type=\"ds18b20\">\n    <device>28-1</device>\n"
                                            "    <perod>5000</perod>\n  </instrument>\n")
                                  << timerFile << 1
                                  << QStringList { "config.xml:4:11: instrument type=\"ds18b20\" > perod: Unknown key "
                                                   "\"perod\"" };
    // In a self-closing tag the column is that of the slash: two spaces and the seven characters
    // of "<gadget" put it at 10. Both problems are expected, so the check must go on after the
    // first.
    QTest::newRow("unknown type and element")
        << config("  <instrument type=\"bme281\"/>\n  <gadget/>\n") << timerFile << 1
        << QStringList { "config.xml:2:28: instrument type=\"bme281\": Unknown instrument type \"bme281\"",
               "config.xml:3:10: gadget: Unknown element \"gadget\"" };
    // One interface exists but is of the wrong kind, the other is not defined at all. These
    // endings leave out the line and column, which the test allows because it looks for the text
    // anywhere in the line.
    QTest::newRow("interface missing or of the wrong kind")
        << config("  <interface type=\"tcp\"><name>net</name><mode>client</mode><ip>127.0.0.1</ip>"
                  "<port>5000</port></interface>\n"
                  "  <instrument type=\"boilerswitchboard\"><interface>net</interface></instrument>\n"
                  "  <instrument type=\"bme280\"><interface>bus9</interface></instrument>\n")
        << timerFile << 1
        << QStringList { "instrument type=\"boilerswitchboard\" > interface: Interface \"net\" is not an I2C bus",
               "instrument type=\"bme280\" > interface: Interface \"bus9\" is not defined before it" };
    // A value the program replaces with a default, such as the period, is a problem too and not
    // just a warning: the status stays 1 and both lines are expected.
    QTest::newRow("numbers and ports")
        << config("  <logserver><port>88000</port></logserver>\n"
                  "  <instrument type=\"internal\"><period>soon</period></instrument>\n")
        << timerFile << 1
        << QStringList { "config.xml:2:19: logserver > port: Port \"88000\" is not in 0..65535",
               "instrument type=\"internal\" > period: Invalid period \"soon\", using 1500 ms" };
    QTest::newRow("broken XML") << QByteArray("<telemetrydevice>\n  <instrument>\n</telemetrydevice>\n") << timerFile
                                << 1
                                << QStringList { "config.xml:3:18: parse error: Opening and ending tag mismatch." };
    // The start minute is left out and shows as 0 in "25:0". The position is that of the period's
    // start tag, 14 characters of <heatingtimer> and 8 of <period> making 22, not that of the
    // wrong hour.
    QTest::newRow("impossible period in a control file")
        << config("")
        << QByteArray("<heatingtimer><period><title>Odd</title><starthour>25</starthour>"
                      "<duration>60</duration></period></heatingtimer>\n")
        << 1
        << QStringList {
               "heatTimer.xml:1:22: period: Period \"Odd\" has impossible values (From 25:0 for 60 minutes)"
           };
    // Deep enough to overflow the DOM parser's stack, behind a declaration the nesting check stops at.
    QTest::newRow("bad declaration before deep nesting")
        << config("")
        << "<?xml version=\"1/0\"?>" + QByteArray("<a>").repeated(50000) + QByteArray("</a>").repeated(50000) << 1
        << QStringList { "heatTimer.xml:1:21: parse error: Unsupported XML version." };
    // A protection reading a key nothing writes would be off without a word.
    const QByteArray card = "  <instrument type=\"boilerswitchboard\"><dataprepend>card1</dataprepend></instrument>\n";
    // Two keys are read but one report is expected, so card1power1sense must count as published by
    // the card in front of it, and only card1Prs1OKAY as unknown.
    const QByteArray reads = "  <instrument type=\"controllogic\"><heatstat>card1power1sense</heatstat>"
                             "<pressureok>card1Prs1OKAY</pressureok></instrument>\n";
    // %1 is where the second of the two rows below puts its "warning: ", so that both rows share
    // the rest of the wording.
    const QString unpublished
        = QStringLiteral("instrument type=\"controllogic\" > pressureok: %1Key \"card1Prs1OKAY\" is published by no "
                         "configured instrument");
    QTest::newRow("a key nothing publishes")
        << config(card + reads) << timerFile << 1 << QStringList { unpublished.arg(QString()) };
    // With a mirror configured the key may still arrive, so the report is a warning: the status is
    // 0, and the closing "no problems found" line is printed as well, making two lines.
    QTest::newRow("a key a mirror may publish")
        << config(card + reads + "  <instrument type=\"nativetransfer\"/>\n") << timerFile << 0
        << QStringList { unpublished.arg(QStringLiteral("warning: ")) + "; a nativetransfer instrument may mirror it",
               "config.xml: no problems found" };
    // A damaged PIN hash keeps the Service tab locked; the check says so without showing the hash.
    QTest::newRow("service PIN hash cut short")
        << config("  <screen><servicepin>$y$j9T$F5Jx5fExrKuPp53xLKQ..1$X3DX6M94c7o</servicepin></screen>\n")
        << timerFile << 1
        << QStringList { "config.xml:2:22: screen > servicepin: Service PIN not usable: the hash is cut short or "
                         "damaged; make one with hestavar --hash-pin" };
    // The PIN rows differ in the reason given, not in the place: two spaces, 8 characters of
    // <screen> and 12 of <servicepin> make column 22 each time.
    QTest::newRow("service PIN in the clear")
        << config("  <screen><servicepin>1234</servicepin></screen>\n") << timerFile << 1
        << QStringList { "config.xml:2:22: screen > servicepin: Service PIN not usable: the PIN itself is given, "
                         "not its hash; make one with hestavar --hash-pin" };
    QTest::newRow("service PIN hash of a weak method")
        << config("  <screen><servicepin>$1$saltsalt$f7LBW3HdNCxweXy3QoJ.A0</servicepin></screen>\n") << timerFile << 1
        << QStringList { "config.xml:2:22: screen > servicepin: Service PIN not usable: the hash is of a method too "
                         "weak for a PIN; make one with hestavar --hash-pin" };
    // The empty content stands for an absent file, see problemsReported. There is no line or
    // column to name, and the status is 2 instead of 1.
    QTest::newRow("control file missing")
        << config("") << QByteArray() << 2 << QStringList { "heatTimer.xml: could not open file" };
}

void tst_configCheck::problemsReported()
{
    QFETCH(QByteArray, configXml);
    QFETCH(QByteArray, heatTimerXml);
    QFETCH(int, status);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    write(dir.filePath(QStringLiteral("config.xml")), configXml);
    write(dir.filePath(QStringLiteral("waterTimer.xml")), timerFile);
    // Empty content means that the file is not written at all, so a row cannot use it to test a
    // file that exists but is empty.
    if (!heatTimerXml.isEmpty())
        write(dir.filePath(QStringLiteral("heatTimer.xml")), heatTimerXml);
    QStringList lines;
    QCOMPARE(check(dir.path(), &lines), status);
    for (const QString &e : expected) {
        bool found = false;
        // The line must begin with the directory's full path, while the expected text may stand
        // anywhere after it; that is what lets rows leave out a position.
        for (const QString &line : qAsConst(lines))
            found = found || (line.startsWith(dir.path() + QLatin1Char('/')) && line.contains(e));
        QVERIFY2(found, qPrintable(e + QStringLiteral(" not in:\n") + lines.join(QLatin1Char('\n'))));
    }
    // The loop above proves only that the expected lines are there; the count rules out further
    // ones.
    QCOMPARE(lines.size(), expected.size());
}

void tst_configCheck::exampleChecksClean()
{
    QStringList lines;
    QCOMPARE(check(QStringLiteral(HESTAVAR_EXAMPLE_DIR), &lines), 0);
    // The whole output is compared because a warning would leave the status at 0 and show only as
    // an extra line.
    QCOMPARE(lines, QStringList { QStringLiteral(HESTAVAR_EXAMPLE_DIR "/config.xml: no problems found") });
}

void tst_configCheck::startShowsTheProblem()
{
    QTemporaryDir dir;
    // Two spaces, 27 characters of the instrument's tag and 8 of <devcie> give the column 37
    // expected below.
    write(dir.filePath(QStringLiteral("config.xml")),
        config("  <instrument type=\"ds18b20\"><devcie>28-1</devcie></instrument>\n"));
    write(dir.filePath(QStringLiteral("heatTimer.xml")), timerFile);
    write(dir.filePath(QStringLiteral("waterTimer.xml")), timerFile);
    systemProcess controller(QStringLiteral(HESTAVAR_BIN));
    controller.setWorkingDirectory(dir.path());
    QVERIFY(controller.start({ QStringLiteral("-c"), dir.path() + QLatin1Char('/') }));
    const QString problem = QStringLiteral("%1/config.xml:2:37: instrument type=\"ds18b20\" > devcie: Unknown key "
                                           "\"devcie\"")
                                .arg(dir.path());
    QVERIFY(controller.waitForMessage(QStringLiteral("Configuration problem: ") + problem));
    // The problem must appear twice, as a plain log line and as an alarm. The order does not
    // matter, since waitForMessage searches everything logged so far.
    QVERIFY(controller.waitForMessage(QStringLiteral("Alarm raised - Configuration problem: ") + problem));
    // It keeps running as before: the schedules still show.
    QVERIFY(controller.waitForMessage(QStringLiteral("Starting system")));
    int exitCode = -1;
    QVERIFY(controller.terminate(20000, &exitCode));
    QCOMPARE(exitCode, 0);
}

// An installer outside the group that owns config.xml is told why it cannot be read.
void tst_configCheck::unreadableIsNamed()
{
    QTemporaryDir dir;
    write(dir.filePath(QStringLiteral("config.xml")), config(""));
    write(dir.filePath(QStringLiteral("heatTimer.xml")), timerFile);
    write(dir.filePath(QStringLiteral("waterTimer.xml")), timerFile);
    // A temporary directory is open to its owner only. Others are let in here so that the refusal
    // comes from config.xml itself and not from the directory around it.
    QVERIFY(QFile::setPermissions(
        dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("config.xml")), QFile::ReadOwner | QFile::WriteOwner));
    // The owner and group names depend on who runs the test, so the expected text takes them from
    // the file.
    const QFileInfo file(dir.filePath(QStringLiteral("config.xml")));

    QProcess program;
    QStringList command { QStringLiteral(HESTAVAR_BIN), QStringLiteral("--check"), QStringLiteral("-c"),
        dir.path() + QLatin1Char('/') };
    if (::geteuid() == 0) {
        // root reads every file: check as nobody.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("setpriv (util-linux) is not installed");
        // The groups are cleared as well, since a group kept from root could still grant access.
        // The "--" ends setpriv's own options, so that --check reaches the program.
        command = QStringList { setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups"), QStringLiteral("--") }
            + command;
    }
    // start takes the list by reference, and takeFirst has shortened it before the call begins, so
    // the remaining entries are the arguments whichever parameter is evaluated first.
    program.start(command.takeFirst(), command);
    QVERIFY(program.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(program.readAllStandardOutput());
    QCOMPARE(program.exitCode(), 2);
    // Exact equality, newline included, means that this is the only line printed. The group fills
    // both places marked %3.
    QCOMPARE(output,
        QStringLiteral("%1: permission denied (owner %2, group %3: run as root or as a member of %3)\n")
            .arg(file.filePath(), file.owner(), file.group()));
}

// A row holds exactly one problem, always in config.xml. The message is kept apart from the
// position because the log is searched for the message alone.
void tst_configCheck::checkAgreesWithStart_data()
{
    QTest::addColumn<QByteArray>("configXml");
    QTest::addColumn<QString>("where"); // "line:column: element" of the problem in config.xml
    QTest::addColumn<QString>("message"); // as --check prints it and the start logs it

    // Left open so that a row can add the element under test and close the sampler. It is 45
    // characters long, so <port> ends at column 51 and <commands> at 55.
    const QByteArray mqtt = "  <sampler type=\"mqtt\"><host>127.0.0.1</host>";
    QTest::newRow("MQTT port out of range")
        << config(mqtt + "<port>70000</port></sampler>\n") << "2:51: sampler type=\"mqtt\" > port"
        << "Invalid port \"70000\", using 1883";
    QTest::newRow("MQTT commands without a username")
        << config(mqtt + "<commands>true</commands></sampler>\n") << "2:55: sampler type=\"mqtt\" > commands"
        << "Commands are off: they need a username, so that the broker decides who may send them";
    // An element that is missing has no position of its own, so the sampler's start tag is named:
    // two spaces and 20 characters make 22.
    QTest::newRow("TCP sampler without a port")
        << config("  <sampler type=\"tcp\"><mode>push</mode></sampler>\n") << "2:22: sampler type=\"tcp\""
        << "No valid port configured: TCP Sample Server not listening";
    // The port is valid here, which leaves the address as the only problem.
    QTest::newRow("TCP sampler address") << config(
        "  <sampler type=\"tcp\"><port>45871</port><address>nowhere</address></sampler>\n")
                                         << "2:49: sampler type=\"tcp\" > address"
                                         << "Address \"nowhere\" is not valid: TCP Sample Server not listening";
    // These 34 characters come before each tag of the next three rows: <exerciseday> adds 13 for
    // column 47, <exercisetime> 14 for 48 and <frosttemp> 11 for 45.
    const QByteArray logic = "  <instrument type=\"controllogic\">";
    QTest::newRow("exercise day") << config(logic + "<exerciseday>9</exerciseday></instrument>\n")
                                  << "2:47: instrument type=\"controllogic\" > exerciseday"
                                  << "Invalid exerciseday \"9\" (0-6, Sunday 0): no exercise";
    QTest::newRow("exercise time") << config(logic + "<exercisetime>25:00</exercisetime></instrument>\n")
                                   << "2:48: instrument type=\"controllogic\" > exercisetime"
                                   << "Invalid exercisetime \"25:00\" (hh:mm): no exercise";
    QTest::newRow("frost temperature") << config(logic + "<frosttemp>cold</frosttemp></instrument>\n")
                                       << "2:45: instrument type=\"controllogic\" > frosttemp"
                                       << "Invalid frosttemp \"cold\", using 5";
    const QByteArray tcp = "  <interface type=\"tcp\"><name>gateway</name>";
    // An interface is opened, and its power control started, by the instrument that uses it.
    const QByteArray user = "  <instrument type=\"nativetransfer\"><interface>gateway</interface></instrument>\n";
    // As with the sampler, the missing port is reported at the parent's tag, here column 24. The
    // instrument in `user` is needed for the start to log the message too.
    QTest::newRow("TCP interface without a port")
        << config(tcp + "<mode>client</mode><ip>127.0.0.1</ip></interface>\n" + user) << "2:24: interface type=\"tcp\""
        << "No valid port specified, cannot open a connection.";
    QTest::newRow("TCP interface as a server")
        << config(tcp + "<mode>server</mode><port>45872</port></interface>\n" + user)
        << "2:50: interface type=\"tcp\" > mode"
        << "Server mode is not supported, cannot open a port.";
    // The column adds up along one line: 44 for the opening and the name, 19 for the mode, 18 for
    // the address, 18 for the port, 7 for <power> and 5 for <pin>, 111 in all.
    QTest::newRow("supply switch pin") << config(tcp
        + "<mode>client</mode><ip>127.0.0.1</ip><port>45873</port>"
          "<power><pin>seventeen</pin></power></interface>\n"
        + user) << "2:111: interface type=\"tcp\" > power > pin"
                                       << "Invalid pin \"seventeen\", no supply switch";
}

// A value the controller refuses, replaces or ignores when it starts is what
// --check reports, in the same words: both come from the reader of that value.
void tst_configCheck::checkAgreesWithStart()
{
    QFETCH(QByteArray, configXml);
    QFETCH(QString, where);
    QFETCH(QString, message);
    QTemporaryDir dir;
    write(dir.filePath(QStringLiteral("config.xml")), configXml);
    write(dir.filePath(QStringLiteral("heatTimer.xml")), timerFile);
    write(dir.filePath(QStringLiteral("waterTimer.xml")), timerFile);

    QStringList lines;
    QCOMPARE(check(dir.path(), &lines), 1);
    // Comparing the whole list checks position, wording and the absence of other reports at once.
    QCOMPARE(lines, QStringList { QStringLiteral("%1/config.xml:%2: %3").arg(dir.path(), where, message) });

    systemProcess controller(QStringLiteral(HESTAVAR_BIN));
    controller.setWorkingDirectory(dir.path());
    QVERIFY(controller.start({ QStringLiteral("-c"), dir.path() + QLatin1Char('/') }));
    QVERIFY(controller.waitForMessage(QStringLiteral("Starting system")));
    // The message may have been logged before "Starting system"; it is found all the same, as
    // earlier lines are searched too. On failure the whole log is printed.
    QVERIFY2(controller.waitForMessage(message, 10000), qPrintable(controller.messages().join('\n')));
    int exitCode = -1;
    QVERIFY(controller.terminate(20000, &exitCode));
    QCOMPARE(exitCode, 0);
}

// The running controller finds the same unpublished key and shows it.
void tst_configCheck::unpublishedKeyRaisesAnAlarm()
{
    QTemporaryDir dir;
    // No instrument here could publish the key, so the check has one problem to report.
    write(dir.filePath(QStringLiteral("config.xml")),
        config("  <instrument type=\"controllogic\"><pressureok>card1Prs1OKAY</pressureok></instrument>\n"));
    write(dir.filePath(QStringLiteral("heatTimer.xml")), timerFile);
    write(dir.filePath(QStringLiteral("waterTimer.xml")), timerFile);
    QStringList lines;
    QCOMPARE(check(dir.path(), &lines), 1);
    // Tested before lines.first() below, which needs a list that is not empty.
    QCOMPARE(lines.size(), 1);

    systemProcess controller(QStringLiteral(HESTAVAR_BIN));
    controller.setWorkingDirectory(dir.path());
    QVERIFY(controller.start({ QStringLiteral("-c"), dir.path() + QLatin1Char('/') }));
    // The line printed by --check is itself the expected text, so the alarm must repeat it word
    // for word, path and position included.
    const QString alarm = QStringLiteral("Alarm raised - Configuration problem: ") + lines.first();
    QVERIFY2(controller.waitForMessage(alarm, 10000), qPrintable(controller.messages().join('\n')));
    int exitCode = -1;
    QVERIFY(controller.terminate(20000, &exitCode));
    QCOMPARE(exitCode, 0);
}

// The test process needs no display, as the program under test runs in a process of its own.
QTEST_GUILESS_MAIN(tst_configCheck)
#include "tst_configCheck.moc"
