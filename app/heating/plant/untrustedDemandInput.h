#ifndef UNTRUSTEDDEMANDINPUT_H
#define UNTRUSTEDDEMANDINPUT_H

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

#include "plantProtection.h"
#include "protectionFlag.h"

class datastore;

// The thermostat inputs that ask for heat, and whether each can be trusted:
// not when its card is offline ("<card>Online" false, the text before
// "Power"), when its card cannot read it ("<input>Stale" true), or when it
// has not been written for `staleAfterMs` since it first was. An input that
// cannot be trusted asks for nothing, and while one cannot be, nothing below
// in the chain holds the boiler on once the rest of the demand has ended: a
// minimum on time must not keep firing for a thermostat nobody can read.
class untrustedDemandInput : public plantProtection
{
public:
    untrustedDemandInput(
        const QStringList &keys, qint64 staleAfterMs, debugComponent *debug, std::function<qint64()> clock);

    // Judges every input; the stale ones are added to `stale` for the
    // stale-input alarm (an offline or unreadable card has its own).
    void update(const datastore &store, QStringList *stale);
    bool trusted(const QString &key) const { return !m_untrusted.contains(key); }
    // Boiler off when nothing trusted asks for it while an input is not trusted.
    std::optional<bool> decide(bool wanted, bool boilerOn) override;

private:
    QStringList m_keys;
    // The "<card>Online" key of each input, when its name shows a card.
    QMap<QString, QString> m_onlineKeys;
    qint64 m_staleAfterMs;
    std::function<qint64()> m_clock;
    // The inputs not trusted now, with why.
    QMap<QString, QString> m_untrusted;
    protectionFlag m_flag;
};

#endif
