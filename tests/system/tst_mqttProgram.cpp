/*
 * Runs the built program against a live broker, with a second client playing the householder's
 * phone. The test writes a configuration and a password file, starts the program on them, and then
 * follows it through its topics and its log. The steps lean on each other: online, heating off,
 * boost, heating on, search for the password, kill.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "mosquittoBroker.h"
#include "mqttTestClient.h"
#include "systemProcess.h"

namespace
{

const QString secret = QStringLiteral("Sys-s3cret-77");

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Every process command line this user can read that holds `text`.
QStringList commandLinesWith(const QString &text)
{
    QStringList found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : entries) {
        // toLongLong() clears the flag for names such as "self" or "sys", which are not process
        // ids.
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A process can end between the listing and this open, so a failure only moves on to the
        // next one.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray arguments = cmdline.readAll();
        // The kernel ends each argument with a NUL byte; these become spaces so that a hit is
        // readable in the failure text.
        if (arguments.contains(text.toUtf8()))
            found << pid + QLatin1Char(' ') + QString::fromUtf8(arguments).replace(QLatin1Char('\0'), QLatin1Char(' '));
    }
    return found;
}

} // namespace

// The real program with an MQTT sampler against a real broker that asks for a login.
class tst_mqttProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void commandBoostsAndLastWillFiresOnKill();
};

void tst_mqttProgram::commandBoostsAndLastWillFiresOnKill()
{
    mosquittoBroker broker;
    broker.addUser(QStringLiteral("hestavar"), secret);
    broker.addUser(QStringLiteral("householder"), secret);
    QVERIFY(broker.start());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // No programme: the heating is off until someone presses Boost.
    const QByteArray emptyTimer("<heatingtimer></heatingtimer>");
    QVERIFY(writeFile(dir.filePath("heatTimer.xml"), emptyTimer));
    QVERIFY(writeFile(dir.filePath("waterTimer.xml"), emptyTimer));
    // The broker knows the password without the newline, so the login works only if the program
    // drops it.
    QVERIFY(writeFile(dir.filePath("mqtt.pw"), secret.toUtf8() + '\n'));
    QVERIFY(writeFile(dir.filePath("config.xml"),
        QStringLiteral("<telemetrydevice><sampler type=\"mqtt\"><port>%1</port><clientid>system-test</clientid>"
                       "<topic>sys/house</topic><username>hestavar</username><passwordfile>%2</passwordfile>"
                       "<commands>true</commands><keepalive>5</keepalive></sampler></telemetrydevice>")
            .arg(broker.port())
            .arg(dir.filePath("mqtt.pw"))
            .toUtf8()));

    // The phone subscribes before the program starts, so the first status message cannot slip past
    // it.
    mqttTestClient phone(broker.port(), QStringLiteral("householder"), secret);
    QVERIFY(phone.subscribe(QStringLiteral("sys/house/#")));

    systemProcess program(QStringLiteral(HESTAVAR_BIN));
    program.setWorkingDirectory(dir.path());
    program.setEnvironment(QStringLiteral("HESTAVAR_STATE_DIR"), dir.path());
    QVERIFY(program.start({ QStringLiteral("-c"), dir.path() + QLatin1Char('/') }));
    QVERIFY2(
        phone.waitFor(QStringLiteral("sys/house/status"), "online", 20000), qPrintable(program.lines().join('\n')));
    // Seeing OFF first makes the later ON a change that follows the boost, not a state left from
    // startup.
    QVERIFY(phone.waitFor(QStringLiteral("sys/house/heatTimerOn"), "OFF", 10000));

    phone.publish(QStringLiteral("sys/house/cmd/boost"), "heating");
    QVERIFY2(
        phone.waitFor(QStringLiteral("sys/house/heatTimerOn"), "ON", 10000), qPrintable(program.lines().join('\n')));
    QVERIFY(program.waitForMessage(QStringLiteral("Command boost heating received")));

    // The password went from a file to the library: no argument list and no log line shows it.
    QCOMPARE(commandLinesWith(secret), QStringList());
    for (const QString &line : program.lines())
        QVERIFY2(!line.contains(secret), qPrintable(line));

    int exitCode = 0;
    // SIGKILL leaves the program no chance to publish anything, so "offline" has to come from the
    // broker as the last will. The search for the password stands before this because /proc shows
    // command lines of running processes only.
    program.terminate(5000, &exitCode, SIGKILL);
    QVERIFY(phone.waitFor(QStringLiteral("sys/house/status"), "offline", 10000));
}

QTEST_GUILESS_MAIN(tst_mqttProgram)
#include "tst_mqttProgram.moc"
