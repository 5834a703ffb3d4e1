#include "configAlarm.h"

#include "alarmRegistry.h"
#include "datastore.h"
#include "debugComponent.h"
#include "debugMessage.h"

namespace configAlarm
{

void publish(datastore *store, debugComponent *log, const QList<configReport::problem> &problems, const QString &name)
{
    const QString alarm = QStringLiteral("ConfigurationProblem") + name;
    if (log)
        for (const configReport::problem &p : problems)
            log->log(QStringLiteral("Configuration problem: ") + p.text(), 0, debugMessage::warning);
    // A timer built without a store (a test of its own) has nowhere to show it.
    if (!store)
        return;
    if (problems.isEmpty()) {
        store->alarms().clear(alarm);
        return;
    }
    QString text = QStringLiteral("Configuration problem: ") + problems.first().text();
    if (problems.size() > 1)
        text += QStringLiteral(" (and %1 more)").arg(problems.size() - 1);
    store->alarms().raise(alarm, text);
}

} // namespace configAlarm
