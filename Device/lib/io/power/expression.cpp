/*
 * Runs a rule's script on an engine from a loadable module and turns the outcome into a number or
 * a yes/no. Configuring sets the script and notes the identifiers in it; each evaluation copies
 * the matching store values into the engine as globals, adds the value that triggered it, and runs
 * the script under a watchdog timer. Failures come back through the ok flag, with their reason
 * kept for lastError.
 */
#include "expression.h"

#include <QRegularExpression>

#include "configReport.h"
#include "datastore.h"
#include "datastoreElementType.h"
#include "moduleLoader.h"
#include "xmlConfig.h"

namespace
{

const int defaultTimeLimitMs = 50;
// How often a long-running script lets the watchdog look at it.
const int watchdogCheckMs = 5;

// Every identifier of a script, each once; words that are no store key simply
// find nothing there.
QStringList identifiersOf(const QString &script)
{
    static const QRegularExpression identifier(QStringLiteral("[A-Za-z_$][A-Za-z0-9_$]*"));
    QStringList names;
    auto it = identifier.globalMatch(script);
    while (it.hasNext()) {
        const QString name = it.next().captured();
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

// The module's entry point, looked up once per process; null with the reason
// in `unavailable` when the module cannot be loaded.
struct ruleEngine {
    scriptRunnerCreator create = nullptr;
    QString unavailable;
};

const ruleEngine &loadedRuleEngine()
{
    // The static is initialised on the first call only, so a failed load is not retried and its
    // reason stays available to every expression.
    static const ruleEngine loaded = []() {
        ruleEngine engine;
        engine.create = reinterpret_cast<scriptRunnerCreator>(
            moduleLoader::entry(QStringLiteral("rules"), "hestavarCreateScriptRunner", &engine.unavailable));
        return engine;
    }();
    return loaded;
}

} // namespace

expression::expression() : CDS(nullptr), evaluating(false), aborted(false)
{
    const ruleEngine &module = loadedRuleEngine();
    if (module.create)
        engine.reset(module.create());
    watchdog.setSingleShot(true);
    watchdog.setInterval(defaultTimeLimitMs);
    // The engine needs no null check here: the watchdog is started only in evaluateDouble, after
    // that method has returned early for a missing engine.
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [this]() {
        aborted = true;
        engine->abort();
    });
    // The watchdog's timeout arrives through the event loop of the thread that the script is
    // blocking. Unless the engine processes events while it runs, the timeout could not cut the
    // script off.
    if (engine)
        engine->setProcessEventsInterval(watchdogCheckMs);
}

void expression::configure(QDomElement xml)
{
    if (xmlConfig::tag(xml) != QLatin1String("rule"))
        return;
    configReport::declareKeys(xml, { QStringLiteral("expression") });
    for (const QDomElement &child : xmlConfig::children(xml)) {
        if (xmlConfig::tag(child) == QLatin1String("expression")) {
            if (engine)
                engine->setScript(child.text());
            namedKeys = identifiersOf(child.text());
        }
    }
}

void expression::assignDatastore(datastore *centralDataStore)
{
    CDS = centralDataStore;
    if (engine)
        engine->setGlobal(QStringLiteral("pi"), 3.141592653589793);
}

void expression::setTimeLimit(int ms)
{
    watchdog.setInterval(ms);
}

QString expression::lastError() const
{
    return error;
}

double expression::evaluateDouble(QString key, QVariant value, bool *ok)
{
    bool ran = false;
    double result = 0.0;
    if (!engine) {
        error = QStringLiteral("rule engine unavailable - %1").arg(loadedRuleEngine().unavailable);
        if (ok)
            *ok = false;
        return result;
    }
    // While a runaway script is cut off, events are processed; a change that
    // arrives then must not start a second evaluation on the same engine.
    if (evaluating) {
        error = QStringLiteral("evaluation already in progress");
        if (ok)
            *ok = false;
        return result;
    }
    evaluating = true;

    // Names the store does not know are passed over, so keywords and the script's own variables
    // are not overwritten.
    if (CDS) {
        for (const QString &name : qAsConst(namedKeys)) {
            bool found = false;
            const datastoreElementType element = CDS->queryElement(name, &found);
            if (found)
                engine->setGlobal(name, element.exprDblValue);
        }
    }
    // Set after the store's values, so that the value handed in wins over the stored one under the
    // same key. It is set even if the script does not name the key.
    engine->setGlobal(key, datastoreElementType::variantToDouble(value));

    aborted = false;
    watchdog.start();
    double outcome = 0.0;
    QString thrown;
    const bool finished = engine->run(&outcome, &thrown);
    watchdog.stop();

    // Tested before the run's own result, so a cut-off script is reported as a timeout whatever
    // run() returned.
    if (aborted) {
        error = QStringLiteral("evaluation stopped after %1 ms").arg(watchdog.interval());
    } else if (!finished) {
        error = thrown;
    } else {
        error.clear();
        result = outcome;
        ran = true;
    }

    evaluating = false;
    if (ok)
        *ok = ran;
    return result;
}

// Only a result above zero counts as true: 0.5 is true, 0 and -1 are false, and so is a failed
// evaluation, which ok tells apart.
bool expression::evaluateBool(QString key, QVariant value, bool *ok)
{
    bool ran = false;
    const double result = evaluateDouble(key, value, &ran);
    if (ok)
        *ok = ran;
    return ran && result > 0;
}
