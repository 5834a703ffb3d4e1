#include "expression.h"

#include <QRegularExpression>

#include "configReport.h"
#include "datastore.h"
#include "datastoreElementType.h"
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

} // namespace

expression::expression() : CDS(nullptr), program(QString(), QString(), 1), evaluating(false), aborted(false)
{
    watchdog.setSingleShot(true);
    watchdog.setInterval(defaultTimeLimitMs);
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [this]() {
        aborted = true;
        scriptEngine.abortEvaluation();
    });
    scriptEngine.setProcessEventsInterval(watchdogCheckMs);
}

void expression::configure(QDomElement xml)
{
    if (xmlConfig::tag(xml) != QLatin1String("rule"))
        return;
    configReport::declareKeys(xml, { QStringLiteral("expression") });
    for (const QDomElement &child : xmlConfig::children(xml)) {
        if (xmlConfig::tag(child) == QLatin1String("expression")) {
            program = QScriptProgram(child.text(), QString(), 1);
            namedKeys = identifiersOf(child.text());
        }
    }
}

void expression::assignDatastore(datastore *centralDataStore)
{
    CDS = centralDataStore;
    scriptEngine.globalObject().setProperty(QStringLiteral("pi"), 3.141592653589793, QScriptValue::KeepExistingFlags);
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
    // While a runaway script is cut off, events are processed; a change that
    // arrives then must not start a second evaluation on the same engine.
    if (evaluating) {
        error = QStringLiteral("evaluation already in progress");
        if (ok)
            *ok = false;
        return result;
    }
    evaluating = true;

    QScriptValue global = scriptEngine.globalObject();
    if (CDS) {
        for (const QString &name : qAsConst(namedKeys)) {
            bool found = false;
            const datastoreElementType element = CDS->queryElement(name, &found);
            if (found)
                global.setProperty(name, element.exprDblValue, QScriptValue::KeepExistingFlags);
        }
    }
    global.setProperty(key, datastoreElementType::variantToDouble(value), QScriptValue::KeepExistingFlags);

    aborted = false;
    watchdog.start();
    const QScriptValue outcome = scriptEngine.evaluate(program);
    watchdog.stop();

    if (aborted) {
        error = QStringLiteral("evaluation stopped after %1 ms").arg(watchdog.interval());
    } else if (scriptEngine.hasUncaughtException()) {
        error = scriptEngine.uncaughtException().toString();
        scriptEngine.clearExceptions();
    } else {
        error.clear();
        result = outcome.toNumber();
        ran = true;
    }

    evaluating = false;
    if (ok)
        *ok = ran;
    return result;
}

bool expression::evaluateBool(QString key, QVariant value, bool *ok)
{
    bool ran = false;
    const double result = evaluateDouble(key, value, &ran);
    if (ok)
        *ok = ran;
    return ran && result > 0;
}
