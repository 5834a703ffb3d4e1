#ifndef EXPRESSION_H
#define EXPRESSION_H

#include <QDomElement>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <memory>

#include "scriptRunner.h"

class datastore;

// One rule: a script evaluated against the current values of the data store,
// which its engine sees as global numbers. The engine comes from the module
// "rules"; without it every evaluation fails.
class expression
{
public:
    expression();

    void configure(QDomElement xml);
    void assignDatastore(datastore *centralDataStore);
    double evaluateDouble(QString key, QVariant value, bool *ok);
    bool evaluateBool(QString key, QVariant value, bool *ok);

    // A rule is evaluated on the thread that shows the user interface, so a
    // runaway script is cut off after this long and counts as failed.
    void setTimeLimit(int ms);
    // Why the last evaluation failed; empty after one that ran.
    QString lastError() const;

private:
    datastore *CDS;
    // The names the rule's text uses: only these store values are copied into
    // the engine at each evaluation, instead of the whole store.
    QStringList namedKeys;
    // Null when the module cannot be loaded.
    std::unique_ptr<scriptRunner> engine;
    QTimer watchdog;
    bool evaluating;
    bool aborted;
    QString error;
};

#endif
