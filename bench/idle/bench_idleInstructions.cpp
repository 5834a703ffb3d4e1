// Counts the instructions the idle controller executes, under callgrind, on the
// whole virtual house (its periods, programmes and samplers as the example has
// them; no server answers the samplers), offscreen. Start-up is not counted:
// callgrind starts with collection off and it is switched on after the warm-up.
//   bench_idleInstructions [seconds] [--warmup S] [--without KIND]... [--keep FILE]
//   bench_idleInstructions --analyse FILE [seconds]
// seconds: counted wall time, default 60; --warmup: wall time from the
// controller's start before counting, default 60; --without KIND drops every
// element of a kind (by type attribute or tag); --keep copies the dump to FILE;
// --analyse reports on a dump kept before (of `seconds` seconds).
// Reports instructions per idle second for the whole controller and for the
// status table and clock: the inclusive cost of the functions under them.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cstdio>

#include "idleConfig.h"
#include "systemProcess.h"
#include "virtualInstallation.h"

namespace
{

const double clockAndTableTarget = 0.5e6;
const double controllerTarget = 3.0e6;

// What runs for the status table and the clock: the clock's tick (which also
// fills the table from the readings and stores power and delta T), the
// readings' arrival, the table's painting, and the labels' painting (at idle
// the clock is the only label whose text changes).
const char *const clockAndTable[] = {
    "mainWindow::updateClock()",
    "mainWindow::updateData(datastoreElementType)",
    "statusTable::paintEvent(QPaintEvent*)",
    "QLabel::paintEvent(QPaintEvent*)",
};

struct cost {
    double instructions;
    QString function;
    QString object;
};

// Inclusive cost of every function of a dump, from callgrind_annotate.
bool inclusiveCosts(const QString &dump, double *total, QList<cost> *costs, QString *error)
{
    QProcess annotate;
    annotate.start(QStringLiteral("callgrind_annotate"),
        { QStringLiteral("--inclusive=yes"), QStringLiteral("--threshold=100"), dump });
    if (!annotate.waitForFinished(300000) || annotate.exitCode() != 0) {
        *error = QStringLiteral("callgrind_annotate failed: %1")
                     .arg(QString::fromLocal8Bit(annotate.readAllStandardError()));
        return false;
    }
    // "  11,195,310 ( 1.10%)  ???:mainWindow::updateClock() [/path/hestavar]"
    static const QRegularExpression line(QStringLiteral("^\\s*([\\d,]+)\\s+\\([^)]*\\)\\s+(.*)$"));
    static const QRegularExpression object(QStringLiteral("^(.*) \\[([^\\]]*)\\]$"));
    *total = -1;
    for (const QByteArray &raw : annotate.readAllStandardOutput().split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(raw));
        if (!m.hasMatch())
            continue;
        const double count = m.captured(1).remove(QLatin1Char(',')).toDouble();
        QString name = m.captured(2);
        if (name.startsWith(QLatin1String("PROGRAM TOTALS"))) {
            *total = count;
            continue;
        }
        QString file;
        const QRegularExpressionMatch o = object.match(name);
        if (o.hasMatch()) {
            name = o.captured(1);
            file = o.captured(2);
        }
        // "file:function"; the function's own "::" come after the first colon.
        name = name.mid(name.indexOf(QLatin1Char(':')) + 1);
        costs->append({ count, name, file });
    }
    if (*total < 0) {
        *error = QStringLiteral("no totals in %1").arg(dump);
        return false;
    }
    return true;
}

double costOf(const QList<cost> &costs, const QString &function)
{
    for (const cost &c : costs) {
        if (c.function == function)
            return c.instructions;
    }
    return 0;
}

void printMillions(const char *what, double instructions, double seconds, double target)
{
    std::printf("%-24s %14.0f instructions, %6.2f M per idle second (target %.1f M)%s\n", what, instructions,
        instructions / seconds / 1e6, target / 1e6, instructions / seconds > target ? "  OVER" : "");
}

int report(const QString &dump, double seconds)
{
    double total = 0;
    QList<cost> costs;
    QString error;
    if (!inclusiveCosts(dump, &total, &costs, &error)) {
        std::fprintf(stderr, "bench_idleInstructions: %s\n", qPrintable(error));
        return 1;
    }
    double path = 0;
    for (const char *function : clockAndTable)
        path += costOf(costs, QLatin1String(function));
    printMillions("whole controller", total, seconds, controllerTarget);
    printMillions("status table and clock", path, seconds, clockAndTableTarget);
    const auto line = [&](const char *function) {
        const double c = costOf(costs, QLatin1String(function));
        std::printf("  %-46s %12.0f  %6.3f M/s\n", function, c, c / seconds / 1e6);
    };
    for (const char *function : clockAndTable)
        line(function);
    // Not of the table alone: any widget whose size hint may change asks for them.
    std::printf("window layout passes:\n");
    line("QLayout::activate()");
    // Where the rest goes: the controller's own functions with the largest
    // inclusive cost below the event loop's handlers.
    std::printf("the controller's own functions with the most inclusive cost:\n");
    int shown = 0;
    for (const cost &c : qAsConst(costs)) {
        if (!c.object.endsWith(QLatin1String("/hestavar")) || c.function.contains(QLatin1String("QSlotObject"))
            || c.function.startsWith(QLatin1String("0x")))
            continue;
        std::printf("  %5.1f %%  %6.3f M/s  %s\n", 100.0 * c.instructions / total, c.instructions / seconds / 1e6,
            qPrintable(c.function.left(110)));
        if (++shown == 15)
            break;
    }
    return 0;
}

bool run(const QStringList &args, QString *error)
{
    QProcess p;
    p.start(QStringLiteral("callgrind_control"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = QStringLiteral("callgrind_control %1 failed: %2")
                     .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int seconds = 60;
    int warmup = 60;
    QString analyse;
    QString keep;
    QStringList without;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--warmup") && i + 1 < args.size())
            warmup = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--without") && i + 1 < args.size())
            without << args.at(++i).toLower();
        else if (args.at(i) == QLatin1String("--keep") && i + 1 < args.size())
            keep = args.at(++i);
        else if (args.at(i) == QLatin1String("--analyse") && i + 1 < args.size())
            analyse = args.at(++i);
        else
            seconds = args.at(i).toInt();
    }
    if (seconds <= 0 || warmup < 0) {
        std::fprintf(stderr,
            "usage: bench_idleInstructions [seconds] [--warmup S] [--without KIND]... [--keep FILE]\n"
            "       bench_idleInstructions --analyse FILE [seconds]\n");
        return 2;
    }
    if (!analyse.isEmpty())
        return report(analyse, seconds);
#ifdef HESTAVAR_SANITIZED
    std::fprintf(stderr,
        "bench_idleInstructions: this build has sanitizers, which valgrind cannot run; "
        "use a Release build (build-rel)\n");
    return 2;
#endif
    for (const char *tool : { "valgrind", "callgrind_control", "callgrind_annotate" }) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            std::fprintf(stderr, "bench_idleInstructions: %s not found (Debian package valgrind)\n", tool);
            return 2;
        }
    }

    virtualInstallation house((warmup + seconds) * 1000 + 120000);
    QFile heating(QStringLiteral(HESTAVAR_EXAMPLE_DIR "/heatTimer.xml"));
    QFile water(QStringLiteral(HESTAVAR_EXAMPLE_DIR "/waterTimer.xml"));
    if (!heating.open(QIODevice::ReadOnly) || !water.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_idleInstructions: cannot read the example's programmes\n");
        return 1;
    }
    const QDir dir(house.directory());
    QString problem;
    if (!house.prepare(virtualInstallation::periods::standard(), heating.readAll(), water.readAll())
        || !idleConfig::edit(dir.filePath(QStringLiteral("config.xml")), true, without, &problem)) {
        std::fprintf(stderr, "bench_idleInstructions: %s\n", qPrintable(problem.isEmpty() ? house.error() : problem));
        return 1;
    }
    // The board's own load and memory, read from the real /proc, move as on a
    // board, so the table has readings that change.
    if (!house.startSimulator({ QStringLiteral("--link-proc") })) {
        std::fprintf(stderr, "bench_idleInstructions: %s\n", qPrintable(house.error()));
        return 1;
    }
    // Satisfied thermostats: the controller polls, cycles and redraws, but nothing switches.
    house.send(QStringLiteral("thermostat room open"));
    house.send(QStringLiteral("thermostat tank open"));

    const QString dump = dir.filePath(QStringLiteral("callgrind.out"));
    systemProcess controller(QStringLiteral("valgrind"));
    controller.setWorkingDirectory(dir.path());
    controller.setEnvironment(QStringLiteral("HESTAVAR_SYSROOT"), dir.filePath(QStringLiteral("sysroot")));
    controller.setEnvironment(QStringLiteral("HESTAVAR_STATE_DIR"), dir.filePath(QStringLiteral("state")));
    if (!controller.start({ QStringLiteral("--tool=callgrind"), QStringLiteral("--instr-atstart=no"),
            QStringLiteral("--callgrind-out-file=") + dump, QStringLiteral(HESTAVAR_BIN), QStringLiteral("-c"),
            dir.path() + QLatin1Char('/') })) {
        std::fprintf(stderr, "bench_idleInstructions: valgrind did not start\n");
        return 1;
    }
    const QString pid = QString::number(controller.processId());
    QTest::qWait(warmup * 1000);
    QString error;
    if (!controller.running() || !run({ QStringLiteral("-i"), QStringLiteral("on"), pid }, &error)) {
        std::fprintf(
            stderr, "bench_idleInstructions: %s%s\n", qPrintable(error), controller.errors().right(2000).constData());
        return 1;
    }
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const bool dumped = run({ QStringLiteral("-d"), pid }, &error);
    const double counted = wall.elapsed() / 1000.0;
    const QString first = dump + QStringLiteral(".1");
    QElapsedTimer waited;
    waited.start();
    while (dumped && !QFile::exists(first) && waited.elapsed() < 30000)
        QTest::qWait(200);
    int code = -1;
    controller.terminate(60000, &code);
    house.stop();
    if (!dumped || !QFile::exists(first)) {
        std::fprintf(stderr, "bench_idleInstructions: no dump: %s\n", qPrintable(error));
        return 1;
    }
    if (!keep.isEmpty()) {
        QFile::remove(keep);
        QFile::copy(first, keep);
    }
    std::printf("idle on the virtual house under callgrind: %.1f s counted after %d s (example periods, programmes "
                "and samplers, thermostats satisfied, the real /proc)%s\n",
        counted, warmup,
        without.isEmpty() ? "" : qPrintable(QStringLiteral(", without ") + without.join(QStringLiteral(", "))));
    return report(first, counted);
}
