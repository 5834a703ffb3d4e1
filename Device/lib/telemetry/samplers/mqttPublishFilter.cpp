/*
 * Keeps, for each key, the text last sent and at most one newer text held back. A changed text
 * goes out at once when the minimum interval has passed since the last sending, otherwise it waits
 * in `held` until takeDue collects it. The caller sends what offer or takeDue hands out and uses
 * nextDueIn to time the next takeDue.
 */
#include "mqttPublishFilter.h"

mqttPublishFilter::mqttPublishFilter(qint64 minIntervalMs, qint64 refreshMs)
    : m_minInterval(minIntervalMs), m_refresh(refreshMs)
{
}

bool mqttPublishFilter::offer(const QString &key, const QByteArray &text, qint64 nowMs)
{
    auto it = m_keys.find(key);
    if (it == m_keys.end()) {
        published(key, text, nowMs);
        return true;
    }
    keyState &state = it.value();
    const qint64 since = nowMs - state.sentAt;
    if (text == state.sent && since < m_refresh) {
        // Back to what the broker holds: nothing held is worth sending any more.
        state.hasHeld = false;
        return false;
    }
    // With an interval of 1000 and "20" sent at 0, "21" offered at 400 is held and nextDueIn gives
    // 600; a later "22" simply replaces it.
    if (m_minInterval > 0 && since < m_minInterval) {
        state.held = text;
        state.hasHeld = true;
        return false;
    }
    published(key, text, nowMs);
    return true;
}

QList<mqttPublishFilter::entry> mqttPublishFilter::takeDue(qint64 nowMs)
{
    QList<entry> due;
    for (auto it = m_keys.begin(); it != m_keys.end(); ++it) {
        keyState &state = it.value();
        if (!state.hasHeld || nowMs - state.sentAt < m_minInterval)
            continue;
        state.sent = state.held;
        state.sentAt = nowMs;
        state.hasHeld = false;
        due.append({ it.key(), state.sent });
    }
    return due;
}

qint64 mqttPublishFilter::nextDueIn(qint64 nowMs) const
{
    qint64 next = -1;
    for (const keyState &state : m_keys) {
        if (!state.hasHeld)
            continue;
        const qint64 in = qMax<qint64>(0, state.sentAt + m_minInterval - nowMs);
        if (next < 0 || in < next)
            next = in;
    }
    return next;
}

void mqttPublishFilter::published(const QString &key, const QByteArray &text, qint64 nowMs)
{
    keyState &state = m_keys[key];
    state.sent = text;
    state.sentAt = nowMs;
    state.hasHeld = false;
}

void mqttPublishFilter::clear()
{
    m_keys.clear();
}
