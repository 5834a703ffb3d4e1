#ifndef CIRCULATIONWATCH_H
#define CIRCULATIONWATCH_H

#include <functional>

#include "plantProtection.h"
#include "protectionFlag.h"

// Notices a pump that runs but moves no water. The flow is judged only once
// the pump has run long enough to build it up. When configured to, it also
// stops the boiler, and lets it try again every few minutes with the pump
// running, so that a failed meter does not lock the heating out for good.
class circulationWatch : public plantProtection
{
public:
    static const qint64 spinUpMs = 30000;
    static const qint64 retryMs = 300000;

    circulationWatch(
        double minFlow, bool stopsBoiler, debugComponent *debug, alarmRegistry *alarms, std::function<qint64()> clock);

    // `known` false when a meter has no current reading: nothing is judged.
    void update(bool known, double flow);
    bool isActive() const { return m_flag.isActive(); }
    // Boiler off while stopped for no circulation, until the next retry.
    std::optional<bool> decide(bool wanted, bool boilerOn) override;
    // The pump command of each cycle, so that its run counts from the cycle
    // that started it.
    void pumpCommanded(bool on);

private:
    double m_minFlow;
    bool m_stopsBoiler;
    std::function<qint64()> m_clock;
    qint64 m_pumpSince;
    // No verdict before this time: the pump's spin-up after a start or a retry.
    qint64 m_judgeFrom;
    qint64 m_stoppedUntil;
    protectionFlag m_flag;
    debugComponent *m_debug;
};

#endif
