#ifndef QTSCRIPTRUNNER_H
#define QTSCRIPTRUNNER_H

#include <QScriptEngine>
#include <QScriptProgram>

#include "scriptRunner.h"

// The rule engine on Qt Script.
class qtScriptRunner : public scriptRunner
{
public:
    qtScriptRunner();

    void setScript(const QString &text) override;
    void setGlobal(const QString &name, double value) override;
    bool run(double *result, QString *error) override;
    void abort() override;
    void setProcessEventsInterval(int ms) override;

private:
    // Compiled at its first evaluation and reused by every later one.
    QScriptProgram program;
    QScriptEngine engine;
};

#endif
