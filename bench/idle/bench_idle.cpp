// Runs the controller on the virtual house with the example's own periods and
// reports, for the controller and for the simulator separately, the CPU time
// used per second of wall time and the peak resident memory, then where the
// controller's memory is (shared library code against its own pages).
//   bench_idle [seconds] [--telemetry] [--without KIND]... [--empty]
// seconds: default 60; a warm-up of 5 s is not counted.
// --telemetry: keep the example's samplers (no receivers run: they retry as
//   against a server that is down).
// --without KIND: drop every element of that kind, by type attribute
//   ("ds18b20", "mqtt") or by tag ("schedule", "screen"); repeatable.
// --empty: no configuration at all, the controller in an empty directory.
// --maps N: also list the N mappings holding most of the controller's memory.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "idleConfig.h"
#include "virtualInstallation.h"

namespace
{

struct usage {
    double cpuSeconds = -1.0; // user + system
    long peakKiB = -1; // VmHWM
};

usage sample(qint64 pid)
{
    usage u;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // Fields after the command name, which ends at the last ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12)
            u.cpuSeconds = (f.at(11).toDouble() + f.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                u.peakKiB = line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return u;
}

// Fields of /proc/<pid>/smaps_rollup in KiB.
QMap<QByteArray, long> rollup(qint64 pid)
{
    QMap<QByteArray, long> fields;
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return fields;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.endsWith("kB"))
            fields.insert(line.left(colon), line.mid(colon + 1).trimmed().split(' ').first().toLong());
    }
    return fields;
}

// Resident KiB per mapped file (anonymous mappings under "[anonymous]"),
// largest first, from /proc/<pid>/smaps.
QList<QPair<long, QByteArray>> residentByFile(qint64 pid)
{
    QMap<QByteArray, long> byFile;
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray name;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.first().contains('-') && !line.endsWith("kB"))
            name = words.size() > 5 ? words.at(5) : QByteArrayLiteral("[anonymous]");
        else if (words.first() == "Rss:" && words.size() > 1)
            byFile[name] += words.at(1).toLong();
    }
    QList<QPair<long, QByteArray>> sorted;
    for (auto it = byFile.cbegin(); it != byFile.cend(); ++it)
        sorted.append({ it.value(), it.key() });
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    return sorted;
}

int threadCount(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

void report(const char *who, const usage &first, const usage &last, double wallSeconds)
{
    const double perSecond = (last.cpuSeconds - first.cpuSeconds) / wallSeconds;
    std::printf("%-11s CPU %.4f s per wall second (%.2f %% of one core), peak RSS %.1f MB\n", who, perSecond,
        perSecond * 100.0, last.peakKiB / 1024.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int seconds = 60;
    bool telemetry = false;
    bool empty = false;
    int maps = 0;
    QStringList without;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--telemetry"))
            telemetry = true;
        else if (args.at(i) == QLatin1String("--empty"))
            empty = true;
        else if (args.at(i) == QLatin1String("--maps") && i + 1 < args.size())
            maps = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--without") && i + 1 < args.size())
            without << args.at(++i).toLower();
        else
            seconds = args.at(i).toInt();
    }
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_idle [seconds] [--telemetry] [--without KIND]... [--empty] [--maps N]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HESTAVAR_POWEROFF_CMD", "true");

    virtualInstallation house(seconds * 1000 + 60000);
    if (!house.prepare(virtualInstallation::periods::standard(), virtualInstallation::alwaysOn(),
            virtualInstallation::alwaysOn())) {
        std::fprintf(stderr, "bench_idle: %s\n", qPrintable(house.error()));
        return 1;
    }
    const QDir dir(house.directory());
    QString problem;
    if (empty) {
        for (const char *name : { "config.xml", "heatTimer.xml", "waterTimer.xml" })
            QFile::remove(dir.filePath(QLatin1String(name)));
    } else if ((telemetry || !without.isEmpty())
        && !idleConfig::edit(dir.filePath(QStringLiteral("config.xml")), telemetry, without, &problem)) {
        std::fprintf(stderr, "bench_idle: %s\n", qPrintable(problem));
        return 1;
    }
    dir.mkpath(QStringLiteral("state"));
    if (!house.startSimulator({})
        || !house.startController(
            { { QStringLiteral("HESTAVAR_STATE_DIR"), dir.filePath(QStringLiteral("state")) } })) {
        std::fprintf(stderr, "bench_idle: %s\n", qPrintable(house.error()));
        return 1;
    }
    // Satisfied thermostats: the controller polls, cycles and redraws, but nothing switches.
    house.send(QStringLiteral("thermostat room open"));
    house.send(QStringLiteral("thermostat tank open"));
    QTest::qWait(5000);

    const qint64 controller = house.controller().processId();
    const qint64 simulator = house.simulatorId();
    const usage controllerStart = sample(controller);
    const usage simulatorStart = sample(simulator);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double elapsed = wall.elapsed() / 1000.0;
    const usage controllerEnd = sample(controller);
    const usage simulatorEnd = sample(simulator);
    if (controllerEnd.cpuSeconds < 0 || simulatorEnd.cpuSeconds < 0) {
        std::fprintf(stderr, "bench_idle: a program ended during the run\n");
        return 1;
    }

    const QMap<QByteArray, long> memory = rollup(controller);
    const int threads = threadCount(controller);
    const QList<QPair<long, QByteArray>> byFile = residentByFile(controller);

    std::printf("idle on the virtual house for %.1f s (example periods, thermostats satisfied)%s%s%s\n", elapsed,
        empty ? ", empty directory" : "", telemetry ? ", with telemetry" : "",
        without.isEmpty() ? "" : qPrintable(QStringLiteral(", without ") + without.join(QStringLiteral(", "))));
    report("controller", controllerStart, controllerEnd, elapsed);
    report("simulator", simulatorStart, simulatorEnd, elapsed);
    // File-backed pages are mostly library code, shared with every other Qt program on the board.
    const long rss = memory.value("Rss", -1);
    const long anonymous = memory.value("Anonymous", -1);
    std::printf("controller  now RSS %.1f MB: anonymous %.1f MB, file-backed %.1f MB; PSS %.1f MB; %d threads\n",
        rss / 1024.0, anonymous / 1024.0, (rss - anonymous) / 1024.0, memory.value("Pss", -1) / 1024.0, threads);
    for (int i = 0; i < qMin(maps, byFile.size()); ++i)
        std::printf("  %7.2f MB  %s\n", byFile.at(i).first / 1024.0, byFile.at(i).second.constData());
    return house.stop() ? 0 : 1;
}
