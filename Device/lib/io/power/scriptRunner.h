#ifndef SCRIPTRUNNER_H
#define SCRIPTRUNNER_H

#include <QString>

// The engine that runs a rule's script. It lives in the module "rules"
// (hestavarCreateScriptRunner) so that the script library is mapped only by
// an installation that has off-rules, not by every idle controller.
class scriptRunner
{
public:
    virtual ~scriptRunner() = default;

    // Replaces the script that run() evaluates; compiled at its first run.
    virtual void setScript(const QString &text) = 0;
    // A global number the script sees; a global of that name keeps its flags.
    virtual void setGlobal(const QString &name, double value) = 0;
    // Evaluates the script: true with its value as a number, or false with
    // the uncaught exception's text, after which the engine has none left.
    virtual bool run(double *result, QString *error) = 0;
    // Stops the evaluation under way; called while run() processes events.
    virtual void abort() = 0;
    // How often a running script processes events, so that abort() can come.
    virtual void setProcessEventsInterval(int ms) = 0;
};

// The module's entry point: a new engine, owned by the caller.
using scriptRunnerCreator = scriptRunner *(*)();

#endif
