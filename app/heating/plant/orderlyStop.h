#ifndef ORDERLYSTOP_H
#define ORDERLYSTOP_H

#include <QtGlobal>

#include <functional>

// The program's stop, cycle by cycle: the boiler is commanded off at once, but
// the stop is over only when the boiler card has read its relay back as off and
// the pump has then run its overrun. A card that does not answer (or answers
// without a reading) holds the relay as it was, so the pump stays on while the
// off command is repeated, up to a deadline; after that the stop has failed.
class orderlyStop
{
public:
    enum class step { awaitingConfirmation, overrun, done, failed };

    orderlyStop(qint64 deadlineMs, std::function<qint64()> clock);

    // `overrunMs` is owed from the confirmation when the boiler may still be
    // firing, otherwise `overrunEnd` (an instant on the clock) is when the pump
    // may stop. Without a card to confirm (`needsConfirmation` false) the
    // overrun counts at once.
    void begin(bool boilerMayBeOn, qint64 overrunMs, qint64 overrunEnd, bool needsConfirmation);
    // `confirmedOff`: the card has read the relay back as off since begin().
    step update(bool confirmedOff);
    // A second request: no overrun, but the pump still runs until the boiler's
    // off is confirmed (or the deadline passes).
    void cutShort() { m_cut = true; }
    // The start report came after begin(): the boiler was found off, so no overrun is owed.
    void boilerFoundOff()
    {
        if (!m_confirmed)
            m_boilerMayBeOn = false;
    }

    bool isActive() const { return m_active; }
    bool isConfirmed() const { return m_confirmed; }
    bool isCutShort() const { return m_cut; }
    // Whether the boiler may have been firing when the stop began (and no start
    // report has since found it off).
    bool boilerMayBeOn() const { return m_boilerMayBeOn; }
    // What is still owed from now, for the log; 0 while unconfirmed.
    qint64 overrunLeft() const;

private:
    void confirm(bool confirmedOff);

    qint64 m_deadlineMs;
    std::function<qint64()> m_clock;
    bool m_active = false;
    bool m_confirmed = false;
    bool m_cut = false;
    bool m_boilerMayBeOn = false;
    qint64 m_begunAt = 0;
    qint64 m_overrunMs = 0;
    qint64 m_overrunEnd = 0;
};

#endif
