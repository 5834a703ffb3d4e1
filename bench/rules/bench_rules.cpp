// Off-rule evaluation cost: every store change evaluates every rule, and each
// evaluation first copies the whole store into that rule's engine. Prints
// evaluations per second and the cost of one store change for several store
// and rule counts, then the share of one core a typical installation needs.

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include "datastore.h"
#include "expression.h"
#include "powerControl.h"

namespace
{

// Microseconds per store change with `rules` off-rules over `keys` keys.
double microsecondsPerChange(int keys, int rules)
{
    datastore store;
    for (int k = 0; k < keys; ++k)
        store.store(QStringLiteral("key%1").arg(k), k * 0.5);

    QString xml = QStringLiteral("<power><pin>5</pin><off>");
    for (int r = 0; r < rules; ++r)
        xml += QStringLiteral("<rule><expression>key%1 &lt; -1</expression></rule>").arg(r % keys);
    xml += QStringLiteral("</off></power>");
    QDomDocument doc;
    doc.setContent(xml);

    powerControl power;
    power.configure(doc.documentElement());
    power.setDataStore(&store);
    power.start();

    // Bounded: stops after a time budget or a change count, whichever comes first.
    const int maxChanges = 200000;
    const qint64 budgetMs = 400;
    QElapsedTimer clock;
    clock.start();
    int changes = 0;
    while (changes < maxChanges && clock.elapsed() < budgetMs) {
        store.store(QStringLiteral("key%1").arg(changes % keys), double(changes));
        ++changes;
    }
    return clock.nsecsElapsed() / 1000.0 / changes;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("sys/class/gpio/gpio5"));
    for (const char *f : { "export", "gpio5/direction", "gpio5/value" }) {
        QFile file(root.filePath(QStringLiteral("sys/class/gpio/") + QLatin1String(f)));
        file.open(QIODevice::WriteOnly);
    }
    qputenv("HESTAVAR_SYSROOT", root.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("HESTAVAR_MODULE_DIR"))
        qputenv("HESTAVAR_MODULE_DIR", HESTAVAR_MODULE_BUILD_DIR);

    // Rules that cannot run would only time their failure.
    expression probe;
    bool ok = false;
    probe.evaluateDouble(QStringLiteral("k"), 0, &ok);
    if (!ok) {
        std::fprintf(stderr, "bench_rules: %s\n", qPrintable(probe.lastError()));
        return 1;
    }

    std::printf("%6s %6s %14s %14s %14s\n", "keys", "rules", "us/change", "us/eval", "evals/s");
    for (int keys : { 50, 200, 1000 }) {
        for (int rules : { 1, 10, 50 }) {
            const double us = microsecondsPerChange(keys, rules);
            std::printf("%6d %6d %14.1f %14.2f %14.0f\n", keys, rules, us, us / rules, rules * 1e6 / us);
        }
    }

    // A real installation: about 100 keys, 5 rules, 20 store writes a second.
    const double us = microsecondsPerChange(100, 5);
    std::printf("\ntypical installation (100 keys, 5 rules, 20 changes/s): %.1f us/change, %.3f%% of one core\n", us,
        us * 20 / 1e6 * 100);
    return 0;
}
