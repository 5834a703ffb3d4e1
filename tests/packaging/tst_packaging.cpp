/*
 * Installs the controller and tools packages with `cmake --install` into a temporary directory,
 * then checks the two trees: which files they hold, their modes, and whether the unit, account,
 * udev, tmpfiles and polkit files fit together. initTestCase() must fill the trees first; the
 * tests then read them through staged() and stagedText(). Where a test needs a changed unit or a
 * populated root, unitCopy() and boardRoot() build one in a separate temporary directory, so the
 * staged trees stay as installed. External programs go through run(), and tests that need systemd
 * tools or node are skipped when these are not installed.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "childSignal.h"

// What `cmake --install` puts on a board, one staging tree per package.
class tst_packaging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls these slots by itself, initTestCase() before the tests. A slot ending in _data
    // fills the table for the slot it is named after, which then runs once per row.
    void initTestCase();
    void fileList_data();
    void fileList();
    void modes_data();
    void modes();
    void unitVerifies();
    void securityScore();
    void hardeningKeepsFeatures_data();
    void hardeningKeepsFeatures();
    void polkitRuleAllows_data();
    void polkitRuleAllows();
    void deviceRights_data();
    void deviceRights();
    void namesAgree();
    void accountHasItsGroups();
    void configurationRights_data();
    void configurationRights();
    void stopOutlastsPumpOverrun();
    void uploadDirectoryIsPrivate();
    void version_data();
    void version();

private:
    QString staged(const QString &component, const QString &path) const;
    QString stagedText(const QString &component, const QString &path) const;
    // Returns an error text, so an empty string means success here, while unitCopy() below returns
    // an empty string on failure.
    QString boardRoot(QTemporaryDir *root, bool withRights) const;
    QString unitCopy(QTemporaryDir *dir) const;

    // Holds one folder per component. It is null until initTestCase() has run, and the folders are
    // deleted together with this object.
    std::unique_ptr<QTemporaryDir> stage;
};

namespace
{

// Set at compile time and joined directly with paths such as "/bin/hestavar", so it must be an
// absolute path without a trailing slash. Paths under /etc and /usr/lib/systemd are spelled out in
// the tests because they do not follow the prefix.
const QString prefix = QStringLiteral(HESTAVAR_INSTALL_PREFIX);

// Runs a program to its end and returns what it printed, with standard error mixed into standard
// output so that a failed check can show both. A crash, a timeout and a program that could not be
// started are all reported as exit code -1, which no normal exit gives.
QString run(const QString &program, const QStringList &args, int *exitCode,
    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // False after two minutes, but also when the program did not start at all; the error string in
    // the returned text tells the two apart.
    if (!p.waitForFinished(120000)) {
        childSignal::send(p, SIGKILL);
        // Collects the killed child before QProcess is destroyed, which would otherwise happen
        // while the process still counts as running.
        p.waitForFinished();
        *exitCode = -1;
        return QStringLiteral("%1 did not finish: %2").arg(program, p.errorString());
    }
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAll());
}

// Every regular file below `root`, as the absolute path it has on the board.
QStringList filesBelow(const QString &root)
{
    QStringList files;
    // Hidden and System are needed because QDir leaves out dot files and broken links by default,
    // and a stray one of those should show up in the package as well. Folders themselves are not
    // listed, so an empty one goes unnoticed.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size());
    // Directory order depends on the file system; sorting keeps failure messages the same from run
    // to run.
    files.sort();
    return files;
}

// The values of `key=` lines of a unit, sysusers or similar file.
QStringList values(const QString &text, const QString &key)
{
    QStringList found;
    // The key is anchored at the line start and must be followed directly by "=", so "Group" does
    // not pick up "SupplementaryGroups=" and "ExecStart" does not pick up "ExecStartPre=".
    const QRegularExpression line(
        QStringLiteral("^%1=(.*)$").arg(QRegularExpression::escape(key)), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(text); it.hasNext();)
        found << it.next().captured(1).trimmed();
    // One entry per matching line, in file order and whatever section it stands in. A key that is
    // absent gives an empty list, while "Key=" gives a list with one empty string.
    return found;
}

// boardRoot() runs these two tools without looking for them itself, so its callers check here
// first and skip the test.
bool systemdTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("systemd-sysusers")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("systemd-tmpfiles")).isEmpty();
}

// Seconds from a systemd time span such as "90", "90s" or "2min".
int seconds(const QString &span)
{
    const QRegularExpression form(QStringLiteral("^(\\d+)\\s*(s|sec|min)?$"));
    // "90" and "90s" give 90 and "2min" gives 2 * 60 = 120. A compound span such as "1min 30s"
    // does not match and gives -1, which is too short for any timeout check and so makes it fail.
    const auto m = form.match(span);
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toInt() * (m.captured(2) == QLatin1String("min") ? 60 : 1);
}

} // namespace

// Qt Test does not go on to the tests when this fails, so they can rely on both trees being
// complete.
void tst_packaging::initTestCase()
{
    stage = std::make_unique<QTemporaryDir>();
    QVERIFY(stage->isValid());
    for (const QString &component : { QStringLiteral("controller"), QStringLiteral("tools") }) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), stage->filePath(component));
        int exitCode = 0;
        const QString output = run(QStringLiteral(CMAKE_COMMAND_PATH),
            { QStringLiteral("--install"), QStringLiteral(HESTAVAR_BUILD_DIR), QStringLiteral("--component"),
                component },
            &exitCode, env);
        QVERIFY2(exitCode == 0, qPrintable(output));
    }
}

// Plain concatenation: `path` is the absolute path on the board and must begin with a slash.
QString tst_packaging::staged(const QString &component, const QString &path) const
{
    return stage->filePath(component) + path;
}

QString tst_packaging::stagedText(const QString &component, const QString &path) const
{
    // A file that cannot be opened reads as empty text, the same as an empty file, so callers that
    // require a value fail on the missing value instead of on the open.
    QFile f(staged(component, path));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void tst_packaging::fileList_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QStringList>("expected");
    // Folders whose content grows with the project: any file below them is fine.
    QTest::addColumn<QStringList>("openFolders");

    // The list is exact: a newly installed file has to be added here, or fall below one of the
    // open folders, before the test passes again.
    QTest::newRow("controller") << QStringLiteral("controller")
                                << QStringList { prefix + "/bin/hestavar", prefix + "/lib/hestavar/historychart.so",
                                       prefix + "/lib/hestavar/rules.so", prefix + "/lib/hestavar/serialport.so",
                                       "/usr/lib/systemd/system/hestavar.service",
                                       "/usr/lib/udev/rules.d/60-hestavar.rules", "/usr/lib/sysusers.d/hestavar.conf",
                                       "/usr/lib/tmpfiles.d/hestavar.conf",
                                       "/usr/share/polkit-1/rules.d/60-hestavar.rules", "/etc/heating/config.xml",
                                       "/etc/heating/heatTimer.xml", "/etc/heating/waterTimer.xml",
                                       prefix + "/share/doc/hestavar/README.md",
                                       prefix + "/share/doc/hestavar/configuration.md",
                                       prefix + "/share/doc/hestavar/operation.md",
                                       prefix + "/share/man/man1/hestavar.1" }
                                << QStringList { prefix + "/share/doc/hestavar/screenshots/" };
    QTest::newRow("tools") << QStringLiteral("tools")
                           << QStringList { prefix + "/bin/hestavar-sim", prefix + "/bin/hestavar-logviewer",
                                  prefix + "/bin/hestavar-telemetry-receiver", prefix + "/bin/render-screens",
                                  prefix + "/share/man/man1/hestavar-sim.1",
                                  prefix + "/share/man/man1/hestavar-logviewer.1",
                                  prefix + "/share/man/man1/hestavar-telemetry-receiver.1",
                                  prefix + "/share/man/man1/render-screens.1" }
                           << QStringList { prefix + "/share/doc/hestavar-tools/examples/virtual-house/" };
}

void tst_packaging::fileList()
{
    QFETCH(QString, component);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, openFolders);

    QStringList unexpected;
    QStringList inOpenFolders;
    for (const QString &file : filesBelow(stage->filePath(component))) {
        // removeAll() returns how many entries it took out, so a nonzero result means the file was
        // expected, and it is crossed off at the same time. Whatever is left in `expected` after
        // the loop was not installed.
        if (expected.removeAll(file))
            continue;
        bool open = false;
        for (const QString &folder : openFolders)
            open = open || file.startsWith(folder);
        (open ? inOpenFolders : unexpected) << file;
    }
    QVERIFY2(expected.isEmpty(), qPrintable("missing: " + expected.join(", ")));
    QVERIFY2(unexpected.isEmpty(), qPrintable("not expected here: " + unexpected.join(", ")));
    // A component with open folders must have put at least one file into them, so an install rule
    // that copies nothing is noticed.
    QCOMPARE(inOpenFolders.isEmpty(), openFolders.isEmpty());
}

void tst_packaging::modes_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("mode");
    // polkitd runs as its own user and must read the rule.
    QTest::newRow("polkit rule") << "controller"
                                 << "/usr/share/polkit-1/rules.d/60-hestavar.rules" << 0644;
    QTest::newRow("controller") << "controller" << prefix + "/bin/hestavar" << 0755;
    QTest::newRow("simulator") << "tools" << prefix + "/bin/hestavar-sim" << 0755;
    QTest::newRow("unit") << "controller"
                          << "/usr/lib/systemd/system/hestavar.service" << 0644;
    // This is the mode in the package. On the board systemd-tmpfiles narrows it to 0640, which
    // configurationRights() checks.
    QTest::newRow("config.xml") << "controller"
                                << "/etc/heating/config.xml" << 0644;
}

void tst_packaging::modes()
{
    QFETCH(QString, component);
    QFETCH(QString, path);
    QFETCH(int, mode);
    const QFileInfo info(staged(component, path));
    QVERIFY2(info.exists(), qPrintable(path));
    const auto permissions = info.permissions();
    int actual = 0;
    // Qt's permission flags do not have the values of the Unix mode bits, so each one is
    // translated. Read and write for the owner and read for group and others add up to 0400 + 0200
    // + 040 + 04 = 0644.
    const QList<QPair<QFile::Permission, int>> bits { { QFile::ReadOwner, 0400 }, { QFile::WriteOwner, 0200 },
        { QFile::ExeOwner, 0100 }, { QFile::ReadGroup, 040 }, { QFile::WriteGroup, 020 }, { QFile::ExeGroup, 010 },
        { QFile::ReadOther, 04 }, { QFile::WriteOther, 02 }, { QFile::ExeOther, 01 } };
    for (const auto &bit : bits)
        actual |= permissions & bit.first ? bit.second : 0;
    // Compared as octal text so that a failure prints 644 and not 420.
    QCOMPARE(QString::number(actual, 8), QString::number(mode, 8));
}

void tst_packaging::unitVerifies()
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed");
    QTemporaryDir units;
    const QString copy = unitCopy(&units);
    QVERIFY(!copy.isEmpty());
    int exitCode = 0;
    // `verify` looks at the unit and at the program it names, which is why it gets the copy from
    // unitCopy() and not the staged file.
    const QString output = run(analyze, { QStringLiteral("verify"), copy }, &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(output));
    // A value systemd does not understand is only a message, not a failure.
    QVERIFY2(!output.contains(QLatin1String("hestavar.service")), qPrintable(output));
}

// A copy of the staged unit whose program points into the staging tree, since
// systemd-analyze checks that program on this machine's root. Empty on failure.
QString tst_packaging::unitCopy(QTemporaryDir *dir) const
{
    const QString root = stage->filePath(QStringLiteral("controller"));
    QString unit = stagedText(QStringLiteral("controller"), QStringLiteral("/usr/lib/systemd/system/hestavar.service"));
    const QStringList exec = values(unit, QStringLiteral("ExecStart"));
    // With more than one ExecStart line it would be unclear which program to redirect, so anything
    // but exactly one counts as a failure.
    if (exec.size() != 1)
        return QString();
    // The first word of the command line is the program, the rest are its arguments. The path must
    // carry no systemd prefix character such as "-" or "@", or the file would not be found below
    // `root`.
    const QString program = exec.first().section(' ', 0, 0);
    if (!QFileInfo(root + program).isExecutable())
        return QString();
    // The stop helper is the same program.
    for (const QString &key : { QStringLiteral("ExecStart="), QStringLiteral("ExecStopPost=") })
        unit.replace(key + program, key + root + program);
    // The copy keeps the unit's own name: systemd tells the unit type from the suffix, and the
    // tests search the tool's output for "hestavar.service".
    QFile copy(dir->filePath(QStringLiteral("hestavar.service")));
    if (!copy.open(QIODevice::WriteOnly) || copy.write(unit.toUtf8()) < 0)
        return QString();
    // The name is taken before `copy` goes out of scope; its destructor then closes the file,
    // which writes out the buffered text before a tool reads it.
    return copy.fileName();
}

// The exposure systemd rates the unit with, from the unit file alone.
void tst_packaging::securityScore()
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed");
    QTemporaryDir units;
    const QString unit = unitCopy(&units);
    QVERIFY(!unit.isEmpty());
    int exitCode = 0;
    // Offline mode rates the given file itself, so the service needs to be neither installed nor
    // loaded on this machine.
    const QString output
        = run(analyze, { QStringLiteral("security"), QStringLiteral("--offline=true"), unit }, &exitCode);
    QCOMPARE(exitCode, 0);
    const auto level
        = QRegularExpression(QStringLiteral("Overall exposure level for hestavar.service: ([0-9.]+)")).match(output);
    QVERIFY2(level.hasMatch(), qPrintable(output));
    // systemd's scale runs from 0 to 10 and lower is better: 3.9 passes, 4.1 fails. Dropping a
    // hardening line from the unit raises the number, while hardeningKeepsFeatures() limits how
    // far it can be lowered.
    QVERIFY2(level.captured(1).toDouble() <= 4.0, qPrintable(output));
}

void tst_packaging::hardeningKeepsFeatures_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("needed"); // values the unit must have among its lines of that key
    QTest::addColumn<QStringList>("refused"); // values that would cost a feature
    const QStringList on { QStringLiteral("yes"), QStringLiteral("true"), QStringLiteral("1") };
    // GPIO pins and the backlight are written through /sys.
    QTest::newRow("sysfs writable") << "ProtectKernelTunables" << QStringList() << on;
    // The I2C buses, GPIO chips, frame buffer and touch screen are real devices.
    QTest::newRow("devices") << "PrivateDevices" << QStringList() << on;
    QTest::newRow("bus and chip devices")
        << "DeviceAllow" << QStringList { "char-i2c rw", "char-gpiochip rw", "char-fb rw", "char-input r" }
        << QStringList();
    // The board's load is read from /proc/loadavg.
    QTest::newRow("proc") << "ProcSubset" << QStringList() << QStringList { "pid" };
    // The device rights come through the account's groups.
    QTest::newRow("groups") << "PrivateUsers" << QStringList() << on;
    // The rules engine's script interpreter compiles to executable memory.
    QTest::newRow("script compiler") << "MemoryDenyWriteExecute" << QStringList() << on;
    // Schedules saved from the screen.
    QTest::newRow("configuration writable") << "ReadWritePaths" << QStringList { "/etc/heating" } << QStringList();
    // Restarted however often it crashes: no start limit may give up on the house.
    QTest::newRow("no start limit") << "StartLimitIntervalSec" << QStringList { "0" } << QStringList();
    // Compared with the whole command line, arguments included. It is built from the install
    // prefix, so the unit has to follow when the prefix changes.
    QTest::newRow("stop helper") << "ExecStopPost"
                                 << QStringList { prefix
                                        + QStringLiteral("/bin/hestavar --safe-state -c /etc/heating/") }
                                 << QStringList();
    // Telemetry, MQTT, the TCP servers, D-Bus for power-off, the network readings.
    QTest::newRow("sockets") << "RestrictAddressFamilies" << QStringList { "AF_UNIX AF_INET AF_INET6 AF_NETLINK" }
                             << QStringList();
}

// Hardening that would take away a feature the controller has on the board.
void tst_packaging::hardeningKeepsFeatures()
{
    QFETCH(QString, key);
    QFETCH(QStringList, needed);
    QFETCH(QStringList, refused);
    const QStringList found = values(
        stagedText(QStringLiteral("controller"), QStringLiteral("/usr/lib/systemd/system/hestavar.service")), key);
    // A needed value must equal the complete text of one line. "AF_UNIX AF_INET AF_INET6
    // AF_NETLINK" in another order, or split over two lines, does not match.
    for (const QString &value : needed)
        QVERIFY2(found.contains(value), qPrintable(key + '=' + value));
    // Lower-casing lets "Yes" be refused like "yes". A key the unit does not set has no values
    // here and therefore passes the refusal check.
    for (const QString &value : found)
        QVERIFY2(!refused.contains(value.toLower()), qPrintable(key + '=' + value));
}

void tst_packaging::polkitRuleAllows_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("result");
    QTest::newRow("power-off") << "heating"
                               << "org.freedesktop.login1.power-off"
                               << "yes";
    QTest::newRow("power-off with an installer logged in") << "heating"
                                                           << "org.freedesktop.login1.power-off-multiple-sessions"
                                                           << "yes";
    QTest::newRow("hand-set clock") << "heating"
                                    << "org.freedesktop.timedate1.set-time"
                                    << "yes";
    // "not_handled" leaves the decision to other rules and polkit's defaults. These two rows keep
    // the rule narrow: one tries another action for the right user, the other the right action for
    // another user.
    QTest::newRow("nothing else") << "heating"
                                  << "org.freedesktop.login1.reboot"
                                  << "not_handled";
    QTest::newRow("nobody else") << "installer"
                                 << "org.freedesktop.login1.power-off"
                                 << "not_handled";
}

// The shipped polkit rule, run by a JavaScript interpreter with polkit's
// interface stood in for: what it allows to whom.
void tst_packaging::polkitRuleAllows()
{
    QFETCH(QString, user);
    QFETCH(QString, action);
    QFETCH(QString, result);
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        QSKIP("node (a JavaScript interpreter) is not installed");
    const QString rule
        = staged(QStringLiteral("controller"), QStringLiteral("/usr/share/polkit-1/rules.d/60-hestavar.rules"));
    const QString script
        = QStringLiteral("const rules = [];"
                         "global.polkit = { Result: { YES: 'yes', NO: 'no', NOT_HANDLED: 'not_handled' },"
                         "  addRule: (f) => rules.push(f) };"
                         "require('vm').runInThisContext(require('fs').readFileSync(process.argv[1], 'utf8'));"
                         "const answers = rules.map((f) => f({ id: process.argv[3] }, { user: process.argv[2] }));"
                         "console.log(answers.find((a) => a !== 'not_handled') || 'not_handled');");
    int exitCode = -1;
    const QString output = run(node, { QStringLiteral("-e"), script, rule, user, action }, &exitCode);
    QCOMPARE(exitCode, 0);
    // console.log() ends its line with a newline, hence the trimming. Since run() merges the
    // channels, a warning from node would also make this differ.
    QCOMPARE(output.trimmed(), result);
}

// The rules as udev reads them: continued lines joined, comments dropped.
static QStringList udevRules(const QString &text)
{
    QStringList rules;
    QString joined = text;
    // Joining has to come before splitting into lines, otherwise a rule spread over several lines
    // would be seen as separate fragments and its match and its grant would never be found
    // together.
    joined.replace(QStringLiteral("\\\n"), QString());
    for (const QString &line : joined.split('\n')) {
        if (!line.trimmed().isEmpty() && !line.trimmed().startsWith('#'))
            rules << line.simplified();
    }
    return rules;
}

// The kernel column is the pattern as written in the rule, not a device name: it is searched as
// text and not applied to anything. An empty pattern, as for the backlight, accepts any rule of
// the subsystem.
void tst_packaging::deviceRights_data()
{
    QTest::addColumn<QString>("subsystem");
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<QString>("grant"); // what a matching rule must do
    QTest::newRow("I2C bus") << "i2c-dev"
                             << "i2c-[0-9]*"
                             << "GROUP=\"heating-io\", MODE=\"0660\"";
    QTest::newRow("GPIO chip device") << "gpio"
                                      << "gpiochip[0-9]*"
                                      << "GROUP=\"heating-io\", MODE=\"0660\"";
    QTest::newRow("GPIO export") << "gpio"
                                 << "gpiochip*"
                                 << "RUN+=\"/bin/chmod g+w /sys/class/gpio/export /sys/class/gpio/unexport\"";
    QTest::newRow("GPIO pin value") << "gpio"
                                    << "gpio[0-9]*"
                                    << "/sys%p/value";
    QTest::newRow("backlight") << "backlight" << QString() << "RUN+=\"/bin/chmod g+w /sys%p/brightness\"";
}

// Every device file the controller writes is given to its device group by a rule.
void tst_packaging::deviceRights()
{
    QFETCH(QString, subsystem);
    QFETCH(QString, kernel);
    QFETCH(QString, grant);
    // Several rules can share a subsystem and pattern, one setting the group and another running
    // chmod, so they are collected first and one of them has to carry the grant.
    QStringList matching;
    for (const QString &rule : udevRules(
             stagedText(QStringLiteral("controller"), QStringLiteral("/usr/lib/udev/rules.d/60-hestavar.rules")))) {
        if (rule.contains(QStringLiteral("SUBSYSTEM==\"%1\"").arg(subsystem))
            && (kernel.isEmpty() || rule.contains(QStringLiteral("KERNEL==\"%1\"").arg(kernel))))
            matching << rule;
    }
    QVERIFY2(!matching.isEmpty(), qPrintable(subsystem));
    bool granted = false;
    for (const QString &rule : qAsConst(matching))
        granted = granted || (rule.contains(grant) && !rule.contains(QLatin1String("chgrp root")));
    QVERIFY2(granted, qPrintable(matching.join('\n')));
}

// The unit, the account, the device rights and the power-off right name one
// user and one device group; a typo in one of them leaves the controller
// without its buses or its Shutdown button.
void tst_packaging::namesAgree()
{
    const QString unit
        = stagedText(QStringLiteral("controller"), QStringLiteral("/usr/lib/systemd/system/hestavar.service"));
    const QString sysusers
        = stagedText(QStringLiteral("controller"), QStringLiteral("/usr/lib/sysusers.d/hestavar.conf"));
    const QString rules
        = stagedText(QStringLiteral("controller"), QStringLiteral("/usr/lib/udev/rules.d/60-hestavar.rules"));
    const QString tmpfiles
        = stagedText(QStringLiteral("controller"), QStringLiteral("/usr/lib/tmpfiles.d/hestavar.conf"));
    const QString polkit
        = stagedText(QStringLiteral("controller"), QStringLiteral("/usr/share/polkit-1/rules.d/60-hestavar.rules"));

    // The unit is the reference: the user named here is then looked for in the other files.
    const QStringList users = values(unit, QStringLiteral("User"));
    QCOMPARE(users.size(), 1);
    const QString user = users.first();
    QVERIFY2(QRegularExpression(QStringLiteral("^u %1 ").arg(user), QRegularExpression::MultilineOption)
                 .match(sysusers)
                 .hasMatch(),
        qPrintable(sysusers));
    // The service's main group bears the same name as its user. The tmpfiles check at the end
    // relies on this when it compares a group with `user`.
    QCOMPARE(values(unit, QStringLiteral("Group")), QStringList { user });
    QVERIFY2(polkit.contains(QStringLiteral("subject.user !== \"%1\"").arg(user)), qPrintable(polkit));

    // Device groups appear in two forms, GROUP="name" and "chgrp name", and each match fills one
    // of the two captures. As a set, repeated names collapse, so a size of 1 means that every rule
    // found names the same group.
    QSet<QString> deviceGroups;
    for (auto it = QRegularExpression(QStringLiteral("GROUP=\"([^\"]+)\"|chgrp ([^ ]+) ")).globalMatch(rules);
        it.hasNext();) {
        const auto m = it.next();
        deviceGroups << (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1));
    }
    QCOMPARE(deviceGroups.size(), 1);
    const QString group = *deviceGroups.begin();
    // In sysusers syntax a "g" line creates the group and an "m" line adds the user to it. Both
    // are needed: for the user heating and the group heating-io these are "g heating-io " and "m
    // heating heating-io".
    for (const QString &needed : { QStringLiteral("g %1 ").arg(group), QStringLiteral("m %1 %2").arg(user, group) })
        QVERIFY2(sysusers.contains(needed), qPrintable(needed));

    // A "z" line gives path, mode, owner and group. From "z /etc/heating 0775 root heating" the
    // captures are "root" and "heating": the files stay root's, and the service reaches them
    // through its group.
    for (auto it = QRegularExpression(QStringLiteral("^z \\S+ \\d+ (\\S+) (\\S+)"), QRegularExpression::MultilineOption)
             .globalMatch(tmpfiles);
        it.hasNext();) {
        const auto m = it.next();
        QCOMPARE(m.captured(1), QStringLiteral("root"));
        QCOMPARE(m.captured(2), user);
    }
}

// A root as the board has it after installing: the configuration files, the
// account made by systemd-sysusers and, with `withRights`, the owners and modes
// systemd-tmpfiles gives. Both tools work on that root alone. Empty when it
// worked, else what went wrong.
QString tst_packaging::boardRoot(QTemporaryDir *root, bool withRights) const
{
    if (!root->isValid() || !QDir().mkpath(root->filePath(QStringLiteral("etc/heating"))))
        return QStringLiteral("no temporary root");
    for (const QString &name :
        { QStringLiteral("config.xml"), QStringLiteral("heatTimer.xml"), QStringLiteral("waterTimer.xml") }) {
        // QFile::copy() does not overwrite, so `root` must be a fresh directory for each call.
        if (!QFile::copy(staged(QStringLiteral("controller"), QStringLiteral("/etc/heating/") + name),
                root->filePath(QStringLiteral("etc/heating/") + name)))
            return QStringLiteral("cannot copy ") + name;
    }
    int exitCode = -1;
    // This has to run before systemd-tmpfiles, because the group that the files are given to must
    // exist in this root first.
    const QString users = run(QStandardPaths::findExecutable(QStringLiteral("systemd-sysusers")),
        { QStringLiteral("--root=") + root->path(),
            staged(QStringLiteral("controller"), QStringLiteral("/usr/lib/sysusers.d/hestavar.conf")) },
        &exitCode);
    if (exitCode != 0)
        return users;
    // Without rights the work ends here: changing owners needs root, and the account check has no
    // use for it, so that test can run as an ordinary user.
    if (!withRights)
        return QString();
    const QString rights = run(QStandardPaths::findExecutable(QStringLiteral("systemd-tmpfiles")),
        { QStringLiteral("--root=") + root->path(), QStringLiteral("--create"),
            staged(QStringLiteral("controller"), QStringLiteral("/usr/lib/tmpfiles.d/hestavar.conf")) },
        &exitCode);
    return exitCode == 0 ? QString() : rights;
}

// The groups that reach the buses and pins, the screen and the touch input.
void tst_packaging::accountHasItsGroups()
{
    if (!systemdTools())
        QSKIP("systemd is not installed");
    QTemporaryDir root;
    const QString problem = boardRoot(&root, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QFile passwd(root.filePath(QStringLiteral("etc/passwd")));
    QVERIFY(passwd.open(QIODevice::ReadOnly));
    const QString users = QString::fromUtf8(passwd.readAll());
    // Matches the whole passwd line, for example
    // "heating:x:998:998:Heating:/var/lib/hestavar:/usr/sbin/nologin". The numbers are left open
    // because systemd-sysusers may pick them.
    QVERIFY2(users.contains(
                 QRegularExpression(QStringLiteral("^heating:x:\\d+:\\d+:[^:]*:/var/lib/hestavar:/usr/sbin/nologin$"),
                     QRegularExpression::MultilineOption)),
        qPrintable(users));

    QFile group(root.filePath(QStringLiteral("etc/group")));
    QVERIFY(group.open(QIODevice::ReadOnly));
    QStringList memberOf;
    for (const QString &line : QString::fromUtf8(group.readAll()).split('\n')) {
        // The fourth field of a group line lists its members: "video:x:44:heating" adds "video".
        // Splitting at the commas compares whole names, so a member called "heating-io" would not
        // be taken for "heating".
        if (line.section(':', 3).split(',').contains(QStringLiteral("heating")))
            memberOf << line.section(':', 0, 0);
    }
    memberOf.sort();
    // An exact comparison, so a surplus group fails like a missing one. The expected names must
    // stay in alphabetical order to match the sorted list. The user's main group is not among
    // them, as membership in it comes from the passwd entry.
    QCOMPARE(memberOf,
        QStringList({ QStringLiteral("heating-io"), QStringLiteral("input"), QStringLiteral("render"),
            QStringLiteral("tty"), QStringLiteral("video") }));
}

void tst_packaging::configurationRights_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("mode");
    // The token in config.xml is for the controller alone; the schedules are
    // saved from the screen by replacing the files in the folder.
    QTest::newRow("folder") << "etc/heating" << 0775;
    QTest::newRow("config.xml") << "etc/heating/config.xml" << 0640;
    QTest::newRow("heatTimer.xml") << "etc/heating/heatTimer.xml" << 0664;
    QTest::newRow("waterTimer.xml") << "etc/heating/waterTimer.xml" << 0664;
}

void tst_packaging::configurationRights()
{
    QFETCH(QString, path);
    QFETCH(int, mode);
    if (::geteuid() != 0)
        QSKIP("giving files to another group needs root");
    if (!systemdTools())
        QSKIP("systemd is not installed");
    QTemporaryDir root;
    const QString problem = boardRoot(&root, true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(root.filePath(path)).constData(), &st), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100640 &
    // 07777 is 0640, and an unexpected setgid bit would still show.
    QCOMPARE(QString::number(st.st_mode & 07777, 8), QString::number(mode, 8));
    QCOMPARE(st.st_uid, uid_t(0));
    // The group number comes from the temporary root, where systemd-sysusers assigned it; this
    // machine may lack the group or know it under another number.
    QFile group(root.filePath(QStringLiteral("etc/group")));
    QVERIFY(group.open(QIODevice::ReadOnly));
    const auto heating = QRegularExpression(QStringLiteral("^heating:x:(\\d+):"), QRegularExpression::MultilineOption)
                             .match(QString::fromUtf8(group.readAll()));
    QVERIFY(heating.hasMatch());
    QCOMPARE(st.st_gid, gid_t(heating.captured(1).toUInt()));
}

// systemd kills what is left at TimeoutStopSec: a pump overrun cut short
// leaves the boiler's heat exchanger without circulation.
void tst_packaging::stopOutlastsPumpOverrun()
{
    const QString unit
        = stagedText(QStringLiteral("controller"), QStringLiteral("/usr/lib/systemd/system/hestavar.service"));
    const QString config = stagedText(QStringLiteral("controller"), QStringLiteral("/etc/heating/config.xml"));
    // The configuration gives the overrun in milliseconds, while the unit's timeout is in seconds.
    const auto overrun = QRegularExpression(QStringLiteral("<shutdownperiod>(\\d+)</shutdownperiod>")).match(config);
    QVERIFY2(overrun.hasMatch(), "the example configuration names its pump overrun");
    const QStringList timeout = values(unit, QStringLiteral("TimeoutStopSec"));
    QCOMPARE(timeout.size(), 1);
    const int stopSeconds = seconds(timeout.first());
    // The timeout must exceed the overrun by at least 15 seconds. An overrun of 60000 ms needs
    // 75000 ms, so "75s" passes and "1min", which is 60000 ms, does not.
    QVERIFY2(stopSeconds * 1000 >= overrun.captured(1).toInt() + 15000,
        qPrintable(
            QStringLiteral("TimeoutStopSec=%1 for an overrun of %2 ms").arg(timeout.first(), overrun.captured(1))));
}

// The controller refuses an upload directory that others may enter, and its
// runtime directory is where the unit points it.
void tst_packaging::uploadDirectoryIsPrivate()
{
    const QString unit
        = stagedText(QStringLiteral("controller"), QStringLiteral("/usr/lib/systemd/system/hestavar.service"));
    const QStringList runtime = values(unit, QStringLiteral("RuntimeDirectory"));
    QCOMPARE(runtime.size(), 1);
    // %t is systemd's runtime root, /run for a system service, and RuntimeDirectory is created
    // below it. With "RuntimeDirectory=abc" the variable must therefore read "%t/abc", or the
    // uploads would go to a folder systemd did not create.
    QVERIFY(values(unit, QStringLiteral("Environment"))
            .contains(QStringLiteral("HESTAVAR_UPLOAD_DIR=%t/") + runtime.first()));
    // Compared as text, so the unit must spell it "0700"; "700" would not match.
    QCOMPARE(values(unit, QStringLiteral("RuntimeDirectoryMode")), QStringList { QStringLiteral("0700") });
}

void tst_packaging::version_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("program");
    QTest::newRow("controller") << "controller"
                                << "hestavar";
    QTest::newRow("simulator") << "tools"
                               << "hestavar-sim";
    QTest::newRow("log viewer") << "tools"
                                << "hestavar-logviewer";
    QTest::newRow("telemetry receiver") << "tools"
                                        << "hestavar-telemetry-receiver";
    QTest::newRow("render-screens") << "tools"
                                    << "render-screens";
}

// Each installed program answers --version without a screen: a Qt platform
// that does not exist would abort any program that opened one first.
void tst_packaging::version()
{
    QFETCH(QString, component);
    QFETCH(QString, program);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    // Keeps a value set in the tester's own environment from reaching the program.
    env.remove(QStringLiteral("HESTAVAR_SYSROOT"));
    int exitCode = -1;
    const QString output
        = run(staged(component, prefix + "/bin/" + program), { QStringLiteral("--version") }, &exitCode, env);
    QCOMPARE(exitCode, 0);
    // The complete output has to be the name, one space, the project version and a newline.
    // Because standard error is merged in, a warning printed on the way fails the test too.
    QCOMPARE(output, QStringLiteral("%1 " HESTAVAR_PROJECT_VERSION "\n").arg(program));
}

// The guiless main creates no GUI application, so the tests themselves run without a display. The
// moc file is included after it because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(tst_packaging)
#include "tst_packaging.moc"
