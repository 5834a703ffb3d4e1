// bench_history
//
// Fills the history with seven days of minutes, then prints the resident memory
// the ring and the chart add, and the CPU time of one sample (its share of the
// journal appends and daily rewrites included), one rewrite of the ring's file,
// one restore and one redraw of the 7-day chart.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

#include "datastore.h"
#include "historyPage.h"
#include "historyRecorder.h"

namespace
{

// Takes the number from the VmRSS line of /proc, which is in kB: "VmRSS: 20480 kB" gives 20. Where
// the file or the line is missing the result is 0.
double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0.0;
}

// Counts the processor time of the whole process, all threads included; time spent waiting, for
// example on the disk, does not show.
double cpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    // The platform is chosen while QApplication is constructed, so this has to be set before it. A
    // value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The chart's module, from this build tree.
    if (qEnvironmentVariableIsEmpty("HESTAVAR_MODULE_DIR"))
        qputenv("HESTAVAR_MODULE_DIR", HESTAVAR_MODULE_BUILD_DIR);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    datastore store;
    store.store(QStringLiteral("flowtemperature"), 60.0);
    store.store(QStringLiteral("returntemperature"), 50.0);
    store.store(QStringLiteral("SysTemperature"), 21.0);
    store.store(QStringLiteral("card1Pressure1"), 1.4);
    // A simulated clock in milliseconds. The recorder's lambda refers to this variable, so moving
    // it on by 60000 makes a minute pass without waiting.
    qint64 now = 1700000000000;
    // Read after the store is filled, so its first entries do not count towards the ring.
    const double before = residentMB();
    historyRecorder recorder(&store, dir.filePath(QStringLiteral("history.bin")), nullptr, [&now] { return now; });
    const int minutes = historyRing::sevenDays;
    double t0 = cpuMs();
    for (int i = 0; i < minutes; ++i) {
        now += 60000;
        // On for 20 minutes, then off for 40, so the recorded state keeps changing.
        store.store(QStringLiteral("card1Power2Control"), (i / 20) % 3 == 0);
        recorder.sample();
    }
    // Milliseconds times 1000 are microseconds: 100 ms over 10000 samples would be 10 us. The
    // store() call in the loop is included.
    const double perSampleUs = (cpuMs() - t0) * 1000.0 / minutes;
    const double ringMB = residentMB() - before;

    t0 = cpuMs();
    recorder.compact();
    const double saveMs = cpuMs() - t0;
    // A second recorder on the same file reads back what compact() was just asked to write, while
    // the first keeps its data for the chart.
    historyRecorder again(&store, dir.filePath(QStringLiteral("history.bin")));
    t0 = cpuMs();
    again.restore();
    const double restoreMs = cpuMs() - t0;

    const double beforeChart = residentMB();
    historyPage page(&recorder);
    page.resize(540, 380);
    page.show();
    // Lets the page be shown and laid out before timing starts, so first-time work stays out of
    // the redraw figure.
    QApplication::processEvents();
    page.showSpan(7 * 24);
    QApplication::processEvents();
    t0 = cpuMs();
    const int redraws = 20;
    for (int i = 0; i < redraws; ++i) {
        page.refresh();
        // repaint() paints at once; update() would merely schedule it, and the loop would measure
        // too little.
        page.repaint();
    }
    const double redrawMs = (cpuMs() - t0) / redraws;
    const double chartMB = residentMB() - beforeChart;

    std::printf("history of %d minutes (7 days)\n", recorder.ring().size());
    std::printf("ring in memory:      %6.2f MB resident\n", ringMB);
    std::printf("chart, 7 days shown: %6.2f MB resident\n", chartMB);
    std::printf("one sample:          %6.2f us CPU\n", perSampleUs);
    std::printf("daily ring rewrite:  %6.2f ms CPU (%lld bytes)\n", saveMs,
        static_cast<long long>(QFile(dir.filePath(QStringLiteral("history.bin"))).size()));
    std::printf("restore:             %6.2f ms CPU\n", restoreMs);
    // A minute has 60000 ms, so the share in percent is redrawMs / 60000 * 100, that is redrawMs /
    // 600: 6 ms gives 0.010 %.
    std::printf("7-day chart redraw:  %6.2f ms CPU (once a minute while shown: %.3f %% of one core)\n", redrawMs,
        redrawMs / 600.0);
    return 0;
}
