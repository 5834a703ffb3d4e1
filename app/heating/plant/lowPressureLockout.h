#ifndef LOWPRESSURELOCKOUT_H
#define LOWPRESSURELOCKOUT_H

#include <QString>

#include <functional>

#include "plantProtection.h"
#include "protectionFlag.h"

class datastore;

// Holds the boiler off while the system pressure is low. A pressure switch
// chatters near its threshold, so the state changes only after the new
// reading has held for ten seconds, either way. The card's flag goes unwritten
// while the card is offline, so "offline" counts as not OK, and only then is
// a missing flag not OK.
class lowPressureLockout : public plantProtection
{
public:
    static const qint64 holdMs = 10000;

    lowPressureLockout(
        const QString &okKey, debugComponent *debug, alarmRegistry *alarms, std::function<qint64()> clock);

    // Reads the flag and the card's state.
    void update(const datastore &store);
    bool isActive() const { return m_flag.isActive(); }
    // Boiler off while locked out.
    std::optional<bool> decide(bool wanted, bool boilerOn) override;

private:
    QString m_okKey;
    // "<card>Online" of the card the flag comes from: the text before "Prs".
    QString m_onlineKey;
    std::function<qint64()> m_clock;
    // Since when the reading has disagreed with the state; -1 while it agrees.
    qint64 m_disagreeSince;
    protectionFlag m_flag;
};

#endif
