// How long the controller takes from its start to "Starting system" and to its
// first frame (the main window painted and flushed, as Qt's widget painting log
// reports it on standard error), and how much
// memory it holds once idle: in an empty directory (no config.xml) and with a
// small configuration (one bus, the boiler card, control logic and a zone valve;
// the bus device does not exist, so the card keeps failing as on a board without
// it). Measure a Release build; each case runs a few times and stops by itself.
//
//   startup_idle [runs] [hestavar binary]      (default 3 runs, the built binary)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

#include "childSignal.h"

namespace
{

const char smallConfig[]
    = "<telemetrydevice>\n"
      "  <interface type=\"i2c\"><name>bus1</name><device>%1/no-such-bus</device></interface>\n"
      "  <instrument type=\"boilerswitchboard\"><name>Boiler card</name><dataprepend>card1</dataprepend>"
      "<interface>bus1</interface></instrument>\n"
      "  <instrument type=\"controllogic\"><heatstat>thermostatPower1Sense</heatstat>"
      "<tankstat>thermostatPower2Sense</tankstat><pumpout>card1Power1Demand</pumpout>"
      "<boilerout>card1Power2Demand</boilerout></instrument>\n"
      "  <instrument type=\"valve\"><heatstat>thermostatPower1Sense</heatstat>"
      "<tankstat>thermostatPower2Sense</tankstat></instrument>\n"
      "</telemetrydevice>\n";

// A field of /proc/<pid>/status in kB, or -1.
long statusKb(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

struct run {
    double startMs = -1;
    double frameMs = -1;
    long rssKb = -1;
    long peakKb = -1;
    int exitCode = -1;
};

run measure(const QString &binary, const QString &dir)
{
    run result;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HESTAVAR_POWEROFF_CMD"), QStringLiteral("true"));
    env.insert(QStringLiteral("HESTAVAR_SYSROOT"), dir);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir);

    QElapsedTimer clock;
    clock.start();
    program.start(binary, QStringList());
    if (!program.waitForStarted(10000))
        return result;
    QByteArray output;
    QByteArray errors;
    while (clock.elapsed() < 20000 && (result.startMs < 0 || result.frameMs < 0)) {
        program.waitForReadyRead(5);
        output += program.readAllStandardOutput();
        errors += program.readAllStandardError();
        if (result.startMs < 0 && output.contains("Starting system"))
            result.startMs = clock.nsecsElapsed() / 1e6;
        if (result.frameMs < 0 && errors.contains("Painting and flushing dirty top level"))
            result.frameMs = clock.nsecsElapsed() / 1e6;
        // Only the first frame matters: what follows is not kept.
        if (result.frameMs >= 0)
            errors.clear();
    }

    // Idle: the start-up work is done and only the periodic timers run.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 3000 && program.state() == QProcess::Running) {
        // Drained, so a full pipe never holds the program up.
        program.waitForReadyRead(static_cast<int>(3000 - idle.elapsed()));
        program.readAllStandardOutput();
        program.readAllStandardError();
    }
    result.rssKb = statusKb(program.processId(), "VmRSS");
    result.peakKb = statusKb(program.processId(), "VmHWM");

    if (childSignal::send(program, SIGTERM) && program.waitForFinished(10000)
        && program.exitStatus() == QProcess::NormalExit)
        result.exitCode = program.exitCode();
    else
        childSignal::stop(program);
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int runs = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 3;
    const QString binary = args.size() > 2 ? args.at(2) : QStringLiteral(HESTAVAR_BIN);

    std::printf("%-14s %4s %22s %14s %14s %14s %5s\n", "case", "run", "start to 'Starting system'", "to first frame",
        "idle RSS", "peak RSS", "exit");
    bool allClean = true;
    for (const char *name : { "empty dir", "small config" }) {
        for (int i = 1; i <= runs; ++i) {
            QTemporaryDir dir;
            if (!dir.isValid())
                return 1;
            if (QByteArray(name) == "small config") {
                QFile config(dir.filePath(QStringLiteral("config.xml")));
                if (!config.open(QIODevice::WriteOnly))
                    return 1;
                config.write(QString::fromLatin1(smallConfig).arg(dir.path()).toUtf8());
            }
            const run r = measure(binary, dir.path());
            std::printf("%-14s %4d %19.1f ms %11.1f ms %11ld kB %11ld kB %5d\n", name, i, r.startMs, r.frameMs, r.rssKb,
                r.peakKb, r.exitCode);
            allClean = allClean && r.startMs >= 0 && r.frameMs >= 0 && r.exitCode == 0;
        }
    }
    return allClean ? 0 : 1;
}
