/*
 * Keeps a configured cycle period above zero; otherwise logs it and gives the standard one.
 */
#include "cyclePeriod.h"

#include <QString>

#include "debugComponent.h"

namespace cyclePeriod
{

// 1 stays 1, while 0 and -5 give 1000.
int usable(int configured, debugComponent *debug)
{
    if (configured > 0)
        return configured;
    debug->log(QStringLiteral("Cycle period %1 ms is not usable; using %2 ms.").arg(configured).arg(standardMs));
    return standardMs;
}

} // namespace cyclePeriod
