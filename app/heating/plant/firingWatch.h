#ifndef FIRINGWATCH_H
#define FIRINGWATCH_H

#include <functional>

#include "protectionFlag.h"

// Tells someone when the boiler is asked to fire and its sense input says it
// does not, for longer than its own thermostat may hold the burner off.
class firingWatch
{
public:
    firingWatch(qint64 timeoutMs, debugComponent *debug, alarmRegistry *alarms, std::function<qint64()> clock);

    void update(bool boilerOn, bool firing);

private:
    qint64 m_timeoutMs;
    std::function<qint64()> m_clock;
    qint64 m_silentSince;
    protectionFlag m_flag;
};

#endif
