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
    QList<configReport::problem> wrong;
    for (const configReport::problem &p : problems) {
        if (log)
            log->log(QStringLiteral("Configuration problem: ") + p.text(), 0, debugMessage::warning);
        // A warning is told, but the configuration may be right: no alarm for it.
        if (!p.warning)
            wrong.append(p);
    }
    // A timer built without a store (a test of its own) has nowhere to show it.
    if (!store)
        return;
    if (wrong.isEmpty()) {
        store->alarms().clear(alarm);
        return;
    }
    QString text = QStringLiteral("Configuration problem: ") + wrong.first().text();
    if (wrong.size() > 1)
        text += QStringLiteral(" (and %1 more)").arg(wrong.size() - 1);
    store->alarms().raise(alarm, text);
}

} // namespace configAlarm
