#include "lowPressureLockout.h"

#include <utility>

#include "datastore.h"

lowPressureLockout::lowPressureLockout(
    const QString &okKey, debugComponent *debug, alarmRegistry *alarms, std::function<qint64()> clock)
    : m_okKey(okKey),
      m_clock(std::move(clock)),
      m_disagreeSince(-1),
      m_flag(debug, alarms, QStringLiteral("LowPressure"), QStringLiteral("Low pressure - boiler locked out"),
          QStringLiteral("Pressure OK - boiler lockout ended"))
{
    const int card = okKey.lastIndexOf(QLatin1String("Prs"), -1, Qt::CaseInsensitive);
    if (card > 0)
        m_onlineKey = okKey.left(card) + QStringLiteral("Online");
}

void lowPressureLockout::update(const datastore &store)
{
    const QVariant ok = store.query(m_okKey);
    const QVariant online = m_onlineKey.isEmpty() ? QVariant() : store.query(m_onlineKey);
    const bool offline = online.isValid() && !online.toBool();
    const bool low = offline || (ok.isValid() && !ok.toBool());

    const qint64 now = m_clock();
    if (low == m_flag.isActive()) {
        m_disagreeSince = -1;
    } else {
        if (m_disagreeSince < 0)
            m_disagreeSince = now;
        if (now - m_disagreeSince >= holdMs) {
            m_flag.set(low, offline ? QStringLiteral("card offline") : QString());
            m_disagreeSince = -1;
        }
    }
}

std::optional<bool> lowPressureLockout::decide(bool, bool)
{
    if (m_flag.isActive())
        return false;
    return std::nullopt;
}
