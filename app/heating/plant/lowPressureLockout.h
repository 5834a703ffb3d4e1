#ifndef LOWPRESSURELOCKOUT_H
#define LOWPRESSURELOCKOUT_H

#include <QString>

#include <deque>
#include <functional>

#include "plantProtection.h"
#include "protectionFlag.h"

class datastore;

// Holds the boiler off while the system pressure is low. A pressure switch
// chatters near its threshold, and a leaking system may read OK now and then:
// the lockout comes when the pressure has read low for `lowMs` of the last
// `windowMs`, however broken up, and ends only after `releaseMs` of OK
// readings without a break. The card's flag goes unwritten while the card is
// offline, so "offline" counts as not OK, and only then is a missing flag
// not OK.
class lowPressureLockout : public plantProtection
{
public:
    static const qint64 windowMs = 20000;
    static const qint64 lowMs = 10000;
    static const qint64 releaseMs = 10000;

    lowPressureLockout(
        const QString &okKey, debugComponent *debug, alarmRegistry *alarms, std::function<qint64()> clock);

    // Reads the flag and the card's state.
    void update(const datastore &store);
    bool isActive() const { return m_flag.isActive(); }
    // Boiler off while locked out.
    std::optional<bool> decide(bool wanted, bool boilerOn) override;

private:
    // Of the last `windowMs`, how long the pressure read low: each reading
    // counts until the next.
    qint64 lowWithinWindow(qint64 now) const;

    QString m_okKey;
    // "<card>Online" of the card the flag comes from: the text before "Prs".
    QString m_onlineKey;
    std::function<qint64()> m_clock;
    // The readings of the window, oldest first: when, and whether low.
    std::deque<std::pair<qint64, bool>> m_readings;
    // Since when the pressure has read OK without a break; -1 while low.
    qint64 m_okSince;
    protectionFlag m_flag;
};

#endif
