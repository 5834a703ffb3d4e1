#ifndef SAFESTATE_H
#define SAFESTATE_H

#include <QtGlobal>

#include <functional>
#include <optional>

#include "orderlyStop.h"

// What the stop helper does, look by look at the boiler card, once the
// controller has gone, however it went. Its relays are as it last wrote them:
// the boiler perhaps still firing, the pump perhaps in its overrun. The boiler
// goes off first and the pump runs while the boiler may still fire; once the
// card reads the boiler off, the pump runs what is owed: the whole overrun
// from that confirmation for a boiler that read on or gave no reading, what
// was left of the last overrun (the plant record's) for one that read off.
// Relays found off with nothing owed are left alone, so the helper moves
// nothing after an orderly stop. A card that never confirms the boiler off
// ends it at the deadline, with the boiler commanded off and the pump on.
class safeState
{
public:
    // One look at the card: each relay's readback, empty without a reading.
    struct readback {
        std::optional<bool> pump;
        std::optional<bool> boiler;
    };
    enum class command { none, boilerOffPumpOn, bothOff };
    enum class result { working, done, failed };

    safeState(qint64 overrunMs, qint64 owedMs, qint64 deadlineMs, std::function<qint64()> clock);

    // What to write after this look.
    command step(const readback &seen);
    result outcome() const { return m_result; }
    // The first look did not find the boiler off: it may have been firing.
    bool boilerMayHaveFired() const { return m_mayHaveFired; }
    bool isConfirmed() const { return m_stop.isConfirmed(); }
    qint64 overrunLeft() const { return m_stop.overrunLeft(); }

private:
    qint64 m_overrunMs;
    qint64 m_owedMs;
    std::function<qint64()> m_clock;
    orderlyStop m_stop;
    bool m_begun = false;
    bool m_mayHaveFired = false;
    bool m_wrote = false;
    result m_result = result::working;
};

#endif
