#ifndef CONFIGALARM_H
#define CONFIGALARM_H

#include <QList>
#include <QString>

#include "configReport.h"

class datastore;
class debugComponent;

// What a reader found wrong in a configuration file, shown while it stands:
// each problem logged at level 0, and one alarm "Configuration problem: ..."
// while any is known, so the screen, the service status and telemetry show it.
namespace configAlarm
{

// `name` tells the alarms of config.xml and of each control file apart; without
// `log` (a reader that logs its own lines) only the alarm is raised or cleared.
void publish(datastore *store, debugComponent *log, const QList<configReport::problem> &problems,
    const QString &name = QString());

} // namespace configAlarm

#endif
