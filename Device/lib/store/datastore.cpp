/*
 * Holds the latest value and write time of each key and announces every write by signal. Elements
 * and write times sit in two parallel lists, with a hash from exact key to position. store()
 * changes them under one lock, then releases it and emits while still holding the write-order
 * lock. Readers take only the first lock and return copies.
 */
#include "datastore.h"

#include "alarmRegistry.h"
#include "debugComponent.h"
#include "monotonicClock.h"

// The registry is given this store while it is still being constructed, so its constructor may
// keep the pointer but must not write through it.
datastore::datastore(QObject *parent)
    : QObject(parent),
      debug(std::make_unique<debugComponent>()),
      m_clock(&monotonicClock::ms),
      m_alarms(std::make_unique<alarmRegistry>(this))
{
    debug->configure(QStringLiteral("Data Store"), 1, -1);
    debug->addChild(m_alarms->debug());
}

datastore::~datastore() = default;

void datastore::store(const QString &dataKey, const QVariant &dataValue)
{
    enum class Edge { none, rising, falling } edge = Edge::none;
    bool added = false;
    // A copy taken under the lock for the signal, since another thread may append to the list once
    // the lock is released.
    datastoreElementType written;
    // Taken before the element lock, and held until the signals are out. Code that already holds
    // the element lock must not call store().
    QMutexLocker ordered(&writeOrder);

    {
        QMutexLocker locker(&lock);
        // The clock is called with the non-recursive lock held, so it must not use the store.
        const qint64 now = m_clock();
        const auto found = position.constFind(dataKey);
        if (found == position.constEnd()) {
            position.insert(dataKey, element.size());
            element.append(datastoreElementType(dataKey, dataValue));
            writeTime.append(now);
            written = element.last();
            added = true;
        } else {
            datastoreElementType *it = &element[found.value()];
            // Edges compare the old and new value as booleans, before the old one is overwritten:
            // 0 to 5 is rising, 5 to 7 is none, 7 to 0 is falling. A key's first write has nothing
            // to compare with and gives no edge.
            if (dataValue.canConvert<bool>()) {
                const bool before = it->value.toBool();
                const bool after = dataValue.toBool();
                if (before != after)
                    edge = after ? Edge::rising : Edge::falling;
            }
            it->store(dataKey, dataValue);
            writeTime[found.value()] = now;
            written = *it;
        }
    }

    // The edge goes out before dataUpdated, and a receiver that queries the store already finds
    // the new value.
    if (edge == Edge::rising) {
        debug->log(QStringLiteral("Rising edge seen on - ") + dataKey, 3);
        Q_EMIT edgeTrigger(dataKey, dataValue, true);
    } else if (edge == Edge::falling) {
        debug->log(QStringLiteral("Falling edge seen on - ") + dataKey, 3);
        Q_EMIT edgeTrigger(dataKey, dataValue, false);
    }
    Q_EMIT dataUpdated(written);
    if (added)
        debug->log(QStringLiteral("Added \"%1\"").arg(dataKey), 1);
}

// A frame that does not decode is dropped without a signal or a log line.
void datastore::store(const QByteArray &serialData)
{
    datastoreElementType decoded;
    if (decoded.deserialise(serialData))
        store(decoded.key, decoded.value);
}

QVariant datastore::query(const QString &dataKey) const
{
    QMutexLocker locker(&lock);
    // Letter case is ignored here, which the hash cannot do, hence the scan. Keys differing only
    // in case are separate elements, and the one stored first is returned.
    for (const datastoreElementType &e : element) {
        if (e.key.compare(dataKey, Qt::CaseInsensitive) == 0)
            return e.value;
    }
    return QVariant();
}

qint64 datastore::lastWriteMs(const QString &key) const
{
    QMutexLocker locker(&lock);
    for (int i = 0; i < element.size(); ++i) {
        if (element.at(i).key.compare(key, Qt::CaseInsensitive) == 0)
            return writeTime.at(i);
    }
    return -1;
}

void datastore::setClock(clockFunction clock)
{
    QMutexLocker locker(&lock);
    m_clock = std::move(clock);
}

datastoreElementType datastore::queryElement(const QString &key, bool *found) const
{
    QMutexLocker locker(&lock);
    // Exact case, unlike query(): a key stored as "Temp" is not found as "temp".
    const auto it = position.constFind(key);
    if (found)
        *found = it != position.constEnd();
    return it != position.constEnd() ? element.at(it.value()) : datastoreElementType();
}

// Each call locks on its own, so a write between getKeys() and getValues() can make the second
// list longer. Positions still agree, because elements are only appended.
template <typename T> QList<T> datastore::column(T datastoreElementType::*field) const
{
    QMutexLocker locker(&lock);
    QList<T> values;
    values.reserve(element.size());
    for (const datastoreElementType &e : element)
        values.append(e.*field);
    return values;
}

QStringList datastore::getKeys() const
{
    return column(&datastoreElementType::key);
}

QList<double> datastore::getValues() const
{
    return column(&datastoreElementType::exprDblValue);
}

QList<QVariant> datastore::getVariants() const
{
    return column(&datastoreElementType::value);
}
