#ifndef ANTICYCLING_H
#define ANTICYCLING_H

#include <functional>

#include "plantProtection.h"
#include "protectionFlag.h"

// Keeps the boiler from short cycles: once stopped it stays off for the
// minimum off time, once started it runs for the minimum on time. Only the
// logic's wish is held here; what overrides anti-cycling stops the boiler
// without asking.
class antiCycling : public plantProtection
{
public:
    antiCycling(qint64 minOffMs, qint64 minOnMs, debugComponent *debug, std::function<qint64()> clock);

    // Holds the boiler as it is while a minimum time runs against the wish.
    std::optional<bool> decide(bool wanted, bool boilerOn) override;
    // The boiler's actual starts and stops, whatever caused them.
    void boilerChanged(bool on);
    // A stop `agoMs` before now, as an earlier process of this boot recorded it.
    void boilerStoppedAgo(qint64 agoMs);

private:
    qint64 m_minOffMs;
    qint64 m_minOnMs;
    std::function<qint64()> m_clock;
    qint64 m_changedAt;
    protectionFlag m_holdOff;
    protectionFlag m_holdOn;
};

#endif
