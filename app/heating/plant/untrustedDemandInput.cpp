/*
 * Judges the demand inputs afresh at each update(), and decide() acts on that result, so update()
 * has to come first in a cycle. The reasons are tried in order, card offline, unreadable, then
 * age, and the first that applies is kept.
 */
#include "untrustedDemandInput.h"

#include <utility>

#include "datastore.h"

untrustedDemandInput::untrustedDemandInput(
    const QStringList &keys, qint64 staleAfterMs, debugComponent *debug, std::function<qint64()> clock)
    : m_keys(keys),
      m_staleAfterMs(staleAfterMs),
      m_clock(std::move(clock)),
      m_flag(debug, nullptr, QString(), QStringLiteral("Demand input not trusted - its demand ends"),
          QStringLiteral("Demand inputs trusted again"))
{
    for (const QString &key : keys) {
        // "kitchenPower2" gives "kitchenOnline"; a key without "Power", or one that starts with
        // it, gets no entry.
        const int card = key.lastIndexOf(QLatin1String("Power"), -1, Qt::CaseInsensitive);
        if (card > 0)
            m_onlineKeys.insert(key, key.left(card) + QStringLiteral("Online"));
    }
}

void untrustedDemandInput::update(const datastore &store, QStringList *stale)
{
    m_untrusted.clear();
    const qint64 now = m_clock();
    for (const QString &key : qAsConst(m_keys)) {
        const QVariant online = store.query(m_onlineKeys.value(key));
        // A key never written gives no demand: there is nothing to distrust.
        const qint64 written = store.lastWriteMs(key);
        // An invalid value does not count as offline; only one that reads false does.
        if (online.isValid() && !online.toBool()) {
            m_untrusted.insert(key, QStringLiteral("card offline"));
        } else if (store.query(key + QStringLiteral("Stale")).toBool()) {
            m_untrusted.insert(key, QStringLiteral("unreadable"));
        } else if (written >= 0 && now - written >= m_staleAfterMs) {
            m_untrusted.insert(key, QStringLiteral("stale"));
            stale->append(key);
        }
    }
    // QMap iterates in key order, so the same inputs give the same text and the flag sees no
    // change.
    QStringList detail;
    for (auto it = m_untrusted.constBegin(); it != m_untrusted.constEnd(); ++it)
        detail.append(it.key() + QStringLiteral(" ") + it.value());
    m_flag.set(!m_untrusted.isEmpty(), detail.join(QStringLiteral(", ")));
}

std::optional<bool> untrustedDemandInput::decide(bool wanted, bool)
{
    // While something still asks for heat, the links below decide as usual.
    if (!m_untrusted.isEmpty() && !wanted)
        return false;
    return std::nullopt;
}
