// Runs the controller on the virtual house with the example's own periods and
// reports, for the controller and for the simulator separately, the CPU time
// used per second of wall time and the peak resident memory.
//   bench_idle [seconds]     (default 60; a warm-up of 5 s is not counted)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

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
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_idle [seconds]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HESTAVAR_POWEROFF_CMD", "true");

    virtualInstallation house(seconds * 1000 + 60000);
    if (!house.prepare(
            virtualInstallation::periods::standard(), virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn())
        || !house.startSimulator({}) || !house.startController()) {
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

    std::printf("idle on the virtual house for %.1f s (example periods, thermostats satisfied)\n", elapsed);
    report("controller", controllerStart, controllerEnd, elapsed);
    report("simulator", simulatorStart, simulatorEnd, elapsed);
    return house.stop() ? 0 : 1;
}
