/*
 * Keeps the active alarms in a map and passes each real change on to the log, the store and the
 * changed() signal. raise and clear hold m_publishOrder for the whole call and m_lock only while
 * they touch the map, always taken in that order. m_lock has to be free again before publish runs,
 * since publish calls activeTexts, which takes it, and it is not recursive.
 */
#include "alarmRegistry.h"

#include "datastore.h"
#include "debugComponent.h"
#include "debugMessage.h"

alarmRegistry::alarmRegistry(datastore *store) : m_store(store), m_debug(std::make_unique<debugComponent>())
{
    m_debug->configure(QStringLiteral("Alarms"), 1, -1);
}

alarmRegistry::~alarmRegistry() = default;

void alarmRegistry::raise(const QString &name, const QString &text)
{
    QMutexLocker ordered(&m_publishOrder);
    {
        QMutexLocker locker(&m_lock);
        const auto found = m_active.constFind(name);
        if (found != m_active.constEnd() && found.value() == text)
            return;
        m_active.insert(name, text);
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
        // Copied before the erase, which invalidates the iterator; the log line still needs the
        // text.
        text = found.value();
        m_active.erase(found);
    }
    publish(name, false, QStringLiteral("Alarm cleared - ") + text, debugMessage::notice);
}

bool alarmRegistry::isActive(const QString &name) const
{
    QMutexLocker locker(&m_lock);
    return m_active.contains(name);
}

QStringList alarmRegistry::activeTexts() const
{
    QMutexLocker locker(&m_lock);
    return m_active.values();
}

int alarmRegistry::activeCount() const
{
    QMutexLocker locker(&m_lock);
    return m_active.size();
}

void alarmRegistry::publish(const QString &name, bool active, const QString &logLine, int severity)
{
    // The store's signals may reach code that raises or clears again, so the store
    // is written with the state lock released.
    m_debug->log(logLine, 0, severity);
    m_store->store(QStringLiteral("alarm") + name, active);
    // Read afresh from the map, which already holds the change; once the last alarm is cleared the
    // text is empty.
    m_store->store(QStringLiteral("alarmText"), activeTexts().join(QStringLiteral("; ")));
    Q_EMIT changed();
}
