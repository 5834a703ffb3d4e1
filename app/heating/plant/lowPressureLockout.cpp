/*
 * Locks the boiler out from a history of pressure readings. Each update() stores one reading,
 * drops those that no longer reach into the window, and then sets or clears the flag that decide()
 * turns into a firm "off". Low time may add up from pieces, while the OK time for the release
 * starts again after a low reading.
 */
#include "lowPressureLockout.h"

#include <utility>

#include "datastore.h"

lowPressureLockout::lowPressureLockout(
    const QString &okKey, debugComponent *debug, alarmRegistry *alarms, std::function<qint64()> clock)
    : m_okKey(okKey),
      m_clock(std::move(clock)),
      m_okSince(-1),
      m_flag(debug, alarms, QStringLiteral("LowPressure"), QStringLiteral("Low pressure - boiler locked out"),
          QStringLiteral("Pressure OK - boiler lockout ended"))
{
    // A key "xPrsOk" gives "xOnline". Without text before "Prs" the online key stays empty and the
    // card never counts as offline.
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
    m_readings.emplace_back(now, low);
    // The oldest reading stays while the one after it still starts inside the window.
    while (m_readings.size() > 1 && m_readings[1].first <= now - windowMs)
        m_readings.pop_front();
    if (low)
        m_okSince = -1;
    else if (m_okSince < 0)
        m_okSince = now;

    if (!m_flag.isActive() && lowWithinWindow(now) >= lowMs)
        m_flag.set(true, offline ? QStringLiteral("card offline") : QString());
    else if (m_flag.isActive() && m_okSince >= 0 && now - m_okSince >= releaseMs)
        m_flag.set(false);
}

qint64 lowPressureLockout::lowWithinWindow(qint64 now) const
{
    const qint64 from = now - windowMs;
    qint64 total = 0;
    // The newest reading adds nothing yet, as its end is unknown. Low from 0 to 6000 and from
    // 12000 to a reading at 16000 gives 6000 + 4000 = 10000, just enough to lock.
    for (size_t i = 0; i + 1 < m_readings.size(); ++i) {
        if (m_readings[i].second)
            total += m_readings[i + 1].first - qMax(from, m_readings[i].first);
    }
    return total;
}

std::optional<bool> lowPressureLockout::decide(bool, bool)
{
    if (m_flag.isActive())
        return false;
    return std::nullopt;
}
