/*
 * Checks the simulator as a separate process: its refusal to start without a sysroot or with bad
 * options, the files and sockets it serves, and the two ways it ends. The refusal tests use a bare
 * QProcess, since they need only the exit code and the output. The others go through
 * virtualInstallation, which starts the simulator in its own folder and collects the events it
 * reports.
 */
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "virtualInstallation.h"

// hestavar-sim on its own: what it needs, what it writes, how it is driven and stopped.
class tst_simProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void refusesWithoutSysroot();
    void rejectsBadOptions_data();
    void rejectsBadOptions();
    void filesSocketsAndStop();
    void goesWhenItsStarterGoes();
};

void tst_simProgram::refusesWithoutSysroot()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess sim;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable may be set where the tests run, so it is taken out of the inherited
    // environment.
    env.remove(QStringLiteral("HESTAVAR_SYSROOT"));
    sim.setProcessEnvironment(env);
    // The bus file is looked for in this folder below, so the simulator has to run here for its
    // absence to mean anything.
    sim.setWorkingDirectory(dir.path());
    sim.start(QStringLiteral(HESTAVAR_SIM_BIN), QStringList());
    QVERIFY(sim.waitForFinished(20000));
    QCOMPARE(sim.exitCode(), 2);
    QVERIFY(sim.readAllStandardError().contains("HESTAVAR_SYSROOT is not set"));
    // Nothing served, nothing written.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("card1.i2c"))));
}

// The rows fail at different stages: text that is no number, a number out of range, and a valid
// path that cannot be created because its folder does not exist.
void tst_simProgram::rejectsBadOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("not a number") << QStringList { QStringLiteral("--room"), QStringLiteral("warm") }
                                  << QByteArray("--room wants a number, not \"warm\"");
    QTest::newRow("scale zero") << QStringList { QStringLiteral("--scale"), QStringLiteral("0") }
                                << QByteArray("--scale must be above 0");
    QTest::newRow("bus in a missing folder")
        << QStringList { QStringLiteral("--card1"), QStringLiteral("/nonexistent-folder/card1.i2c") }
        << QByteArray("Cannot serve the card1 bus at /nonexistent-folder/card1.i2c");
}

void tst_simProgram::rejectsBadOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess sim;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With a sysroot named, the refusal can only be put down to the option under test.
    env.insert(QStringLiteral("HESTAVAR_SYSROOT"), dir.filePath(QStringLiteral("sysroot")));
    sim.setProcessEnvironment(env);
    sim.setWorkingDirectory(dir.path());
    sim.start(QStringLiteral(HESTAVAR_SIM_BIN), args);
    QVERIFY(sim.waitForFinished(20000));
    QVERIFY(sim.exitCode() != 0);
    // Both streams are joined, so the message counts wherever it was printed.
    const QByteArray said = sim.readAllStandardError() + sim.readAllStandardOutput();
    QVERIFY2(said.contains(message), said.constData());
}

void tst_simProgram::filesSocketsAndStop()
{
    virtualInstallation house;
    QVERIFY2(
        house.startSimulator({ QStringLiteral("--control"), QStringLiteral("control"), QStringLiteral("--flow-sensor"),
            QStringLiteral("28-00000000f10e"), QStringLiteral("--zone"), QStringLiteral("2") }),
        qPrintable(house.error()));
    // The control socket was given as a relative name, but the ready event must report full paths
    // within the house's folder.
    const QJsonObject ready = house.events(QStringLiteral("ready")).first();
    const QString control = house.directory() + QStringLiteral("/control");
    QCOMPARE(ready.value(QStringLiteral("control")).toString(), control);
    QCOMPARE(ready.value(QStringLiteral("card1")).toString(), house.directory() + QStringLiteral("/card1.i2c"));

    const QString root = house.directory() + QStringLiteral("/sysroot");
    QFile flow(root + QStringLiteral("/sys/bus/w1/devices/28-00000000f10e/w1_slave"));
    QVERIFY(flow.open(QIODevice::ReadOnly));
    // This is the kernel's layout for a 1-Wire sensor: the first line ends in YES when the
    // checksum is right, and the second carries the temperature after "t=".
    const QList<QByteArray> w1 = flow.readAll().split('\n');
    QVERIFY(w1.at(0).endsWith(" YES"));
    QVERIFY(w1.at(1).contains(" t="));
    QVERIFY(QFile::exists(root + QStringLiteral("/sys/class/thermal/thermal_zone2/temp")));

    // The control socket answers each line and acts like standard input.
    QLocalSocket client;
    client.connectToServer(control);
    QVERIFY(client.waitForConnected(10000));
    // Both lines go out in one write, so the simulator has to split them itself and answer in
    // order.
    client.write("setpoint room 30\nwarm up\n");
    QByteArray replies;
    // Replies may arrive in pieces; they are added up until two line ends are there.
    QVERIFY(QTest::qWaitFor([&]() { return (replies += client.readAll()).count('\n') >= 2; }, 10000));
    QCOMPARE(replies, QByteArray("ok\nerror: unknown command \"warm\"\n"));
    // A setpoint of 30 must make the room thermostat call for heat, which shows that the command
    // took effect and was not just acknowledged.
    QVERIFY(house.waitForThermostat(QStringLiteral("room"), true, 10000) >= 0);
    const QList<QJsonObject> commands = house.events(QStringLiteral("command"));
    // The refused command is logged too, with ok false.
    QCOMPARE(commands.size(), 2);
    QCOMPARE(commands.at(1).value(QStringLiteral("ok")).toBool(), false);

    QVERIFY(house.stop());
    QCOMPARE(house.events().last().value(QStringLiteral("event")).toString(), QStringLiteral("stopped"));
    QVERIFY(house.safetyFaults().isEmpty());
}

void tst_simProgram::goesWhenItsStarterGoes()
{
    virtualInstallation house;
    QVERIFY2(house.startSimulator({}), qPrintable(house.error()));
    // No stop is requested here: the end of its input alone must make the simulator finish, report
    // "stopped" and remove its bus file.
    house.endInput();
    QVERIFY(QTest::qWaitFor([&]() { return !house.simulatorRunning(); }, 20000));
    QCOMPARE(house.events().last().value(QStringLiteral("event")).toString(), QStringLiteral("stopped"));
    QVERIFY(!QFile::exists(house.directory() + QStringLiteral("/card1.i2c")));
}

QTEST_GUILESS_MAIN(tst_simProgram)
#include "tst_simProgram.moc"
