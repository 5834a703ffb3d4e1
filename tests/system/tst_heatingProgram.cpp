#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "systemProcess.h"

namespace
{
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}
} // namespace

// The real program with the heating units in its configuration. No way exists
// yet to put a thermostat value into a running program's store from outside,
// so this checks what the program shows on its log: the timers reading their
// files from the -c prefix, and the control logic and valve publishing their
// demand keys. How those keys follow the thermostats is covered in-process by
// tst_heatingAssembly.
class tst_heatingProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void heatingUnitsRun();
};

void tst_heatingProgram::heatingUnitsRun()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString prefix = dir.path() + QLatin1Char('/');
    QVERIFY(writeFile(prefix + "heatTimer.xml",
        "<heatingtimer><period><title>Morning</title><daymask>31</daymask><starthour>6</starthour>"
        "<startminute>30</startminute><duration>90</duration></period>"
        "<period><daymask>127</daymask><starthour>17</starthour><duration>240</duration></period>"
        "</heatingtimer>"));
    QVERIFY(writeFile(prefix + "waterTimer.xml", "<heatingtimer><period>"));
    QVERIFY(writeFile(prefix + "config.xml",
        "<telemetrydevice>"
        "<instrument type=\"controllogic\"><heatstat>thermostatPower1Sense</heatstat>"
        "<pumpout>card1Power1Demand</pumpout><boilerout>card1Power2Demand</boilerout>"
        "<period>100</period></instrument>"
        "<instrument type=\"valve\"><midoutcard>card2</midoutcard><midoutchan>1</midoutchan>"
        "<fulloutcard>card2</fulloutcard><fulloutchan>2</fulloutchan><period>100</period></instrument>"
        "</telemetrydevice>"));

    systemProcess program(QStringLiteral(HESTAVAR_BIN));
    program.setWorkingDirectory(dir.path());
    QVERIFY(program.start({ QStringLiteral("-c"), prefix }));
    for (const char *key : { "heatTimerOn", "waterTimerOn", "card1Power2Demand", "card1Power1Demand",
             "card2Power1Demand", "card2Power2Demand" })
        QVERIFY2(program.waitForMessage(QStringLiteral("Added \"%1\"").arg(QLatin1String(key))), key);

    const QStringList lines = program.lines();
    const auto has = [&lines](const QString &component, const QString &text) {
        return lines.filter(QStringLiteral(" - ") + component + QStringLiteral(" - ") + text).size() == 1;
    };
    const QString heat = QStringLiteral("Time Period Control (heatTimer)");
    const QString water = QStringLiteral("Time Period Control (waterTimer)");
    QVERIFY(has(heat, "Loading control file " + prefix + "heatTimer.xml..."));
    QVERIFY(has(heat, "Timer started with following periods defined:"));
    QVERIFY(has(heat, "Morning - On Mo Tu We Th Fr From 6:30 for 90 minutes"));
    QVERIFY(has(heat, "No title - On Mo Tu We Th Fr Sa Su From 17:0 for 240 minutes"));
    QVERIFY(has(water, "Loading control file " + prefix + "waterTimer.xml..."));
    QVERIFY(has(water, "Parse error at line 1, column 22: Premature end of document."));
    QVERIFY(has(water, "Timer started with following periods defined:"));
    QVERIFY(has(QStringLiteral("Heating Control System"), "Starting instrument 3"));

    int exitCode = -1;
    QVERIFY(program.terminate(5000, &exitCode));
    QCOMPARE(exitCode, 0);
}

QTEST_GUILESS_MAIN(tst_heatingProgram)
#include "tst_heatingProgram.moc"
