/*
 * Evaluates one stored script repeatedly in a single engine. Values set as globals stay in that
 * engine between runs and across script changes, so a caller sets the inputs, runs, and gets
 * either a number or an error text.
 */
#include "qtScriptRunner.h"

#include <type_traits>

qtScriptRunner::qtScriptRunner() : program(QString(), QString(), 1) { }

void qtScriptRunner::setScript(const QString &text)
{
    program = QScriptProgram(text, QString(), 1);
}

void qtScriptRunner::setGlobal(const QString &name, double value)
{
    engine.globalObject().setProperty(name, value, QScriptValue::KeepExistingFlags);
}

bool qtScriptRunner::run(double *result, QString *error)
{
    const QScriptValue outcome = engine.evaluate(program);
    // On failure only the error is written and the result keeps its old value; clearing the
    // exception leaves none pending for the next run.
    if (engine.hasUncaughtException()) {
        *error = engine.uncaughtException().toString();
        engine.clearExceptions();
        return false;
    }
    *result = outcome.toNumber();
    return true;
}

void qtScriptRunner::abort()
{
    engine.abortEvaluation();
}

void qtScriptRunner::setProcessEventsInterval(int ms)
{
    engine.setProcessEventsInterval(ms);
}

extern "C" Q_DECL_EXPORT scriptRunner *hestavarCreateScriptRunner()
{
    return new qtScriptRunner();
}

// The program calls the entry point through this type.
static_assert(std::is_same_v<decltype(&hestavarCreateScriptRunner), scriptRunnerCreator>);
