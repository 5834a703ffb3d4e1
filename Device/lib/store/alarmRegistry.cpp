/*
 * Keeps the set of active alarms in memory and mirrors every change to the data store, the log and
 * the changed() signal. raise() and clear() update the map under m_lock, then hand over to
 * publish(), which rebuilds the joined texts from the whole map. Both take m_publishOrder first
 * and m_lock second, and release m_lock before publishing.
 */
#include "alarmRegistry.h"

#include <utility>

#include "alarmTexts.h"
#include "datastore.h"
#include "debugComponent.h"
#include "debugMessage.h"

alarmRegistry::alarmRegistry(datastore *store) : m_store(store), m_debug(std::make_unique<debugComponent>())
{
    m_debug->configure(QStringLiteral("Alarms"), 1, -1);
}

alarmRegistry::~alarmRegistry() = default;

void alarmRegistry::raise(const QString &name, const QString &text, const QString &place)
{
    // Held until publish() returns, so a second thread's change cannot slip its writes between
    // this one's. It is recursive because a receiver of those writes may raise or clear on the
    // same thread.
    QMutexLocker ordered(&m_publishOrder);
    {
        QMutexLocker locker(&m_lock);
        const auto found = m_active.find(name);
        // The clock runs with m_lock held, so it must not call back into the registry.
        if (found == m_active.end())
            m_active.insert(name, { name, text, place, m_clock(), ++m_raised });
        else if (found->text == text && found->place == place)
            return;
        else {
            // A new place alone is enough to get here. The time and serial stay, as it is still
            // the same raising.
            found->text = text;
            found->place = place;
        }
    }
    publish(name, true, QStringLiteral("Alarm raised - ") + text, debugMessage::warning);
}

void alarmRegistry::clear(const QString &name)
{
    QMutexLocker ordered(&m_publishOrder);
    QString text;
    {
        QMutexLocker locker(&m_lock);
        const auto found = m_active.find(name);
        if (found == m_active.end())
            return;
        // Copied out because erase() destroys the entry, and the log line still needs its text.
        text = found->text;
        m_active.erase(found);
    }
    publish(name, false, QStringLiteral("Alarm cleared - ") + text, debugMessage::notice);
}

void alarmRegistry::setClock(std::function<QDateTime()> clock)
{
    QMutexLocker locker(&m_lock);
    m_clock = std::move(clock);
}

bool alarmRegistry::isActive(const QString &name) const
{
    QMutexLocker locker(&m_lock);
    return m_active.contains(name);
}

QStringList alarmRegistry::activeTexts() const
{
    QMutexLocker locker(&m_lock);
    QStringList texts;
    for (const standing &alarm : m_active)
        texts << alarm.text;
    return texts;
}

QList<alarmRegistry::standing> alarmRegistry::active() const
{
    QMutexLocker locker(&m_lock);
    return m_active.values();
}

int alarmRegistry::activeCount() const
{
    QMutexLocker locker(&m_lock);
    return m_active.size();
}

void alarmRegistry::publish(const QString &name, bool on, const QString &logLine, int severity)
{
    // The store's signals may reach code that raises or clears again, so the store
    // is written with the state lock released.
    m_debug->log(logLine, 0, severity);
    m_store->store(QStringLiteral("alarm") + name, on);
    // activeTexts() and active() take m_lock themselves, and that lock is not recursive, so
    // publish() must be entered without it. They read the current map, so changes made by a
    // receiver during the write above are included.
    m_store->store(QStringLiteral("alarmText"), activeTexts().join(QStringLiteral("; ")));
    QStringList advice;
    for (const standing &alarm : active()) {
        const alarmTexts::entry said = alarmTexts::describe(alarm.name, alarm.text, alarm.place);
        advice << said.text + QLatin1Char(' ') + said.advice;
    }
    m_store->store(QStringLiteral("alarmAdvice"), advice.join(QLatin1Char('\n')));
    Q_EMIT changed();
}
