/*
 * Keeps the elements in the order they were added, with a hash from key to list index for quick
 * lookup. Writes pass through store(), which changes the element under one mutex and emits its
 * signals after releasing it, so slots can read the store. A second mutex, held until the signals
 * are out, keeps them in the order of the writes.
 */
#include "datastore.h"

#include "debugComponent.h"

datastore::datastore(QObject *parent) : QObject(parent), debug(new debugComponent())
{
    debug->configure(QStringLiteral("Data Store"), 1, -1);
}

void datastore::store(const QString &dataKey, const QVariant &dataValue)
{
    enum class Edge { none, rising, falling } edge = Edge::none;
    bool added = false;
    datastoreElementType written;
    QMutexLocker ordered(&writeOrder);

    {
        QMutexLocker locker(&lock);
        const auto found = position.constFind(dataKey);
        if (found == position.constEnd()) {
            // The size before the append is the index of the new element.
            position.insert(dataKey, element.size());
            element.append(datastoreElementType(dataKey, dataValue));
            written = element.last();
            added = true;
        } else {
            datastoreElementType *it = &element[found.value()];
            // Only an existing key can give an edge, so a first write of true gives none. For
            // numbers, 0 to 5 is rising, 5 to 7 is nothing and 5 to 0 is falling.
            if (dataValue.canConvert<bool>()) {
                const bool before = it->value.toBool();
                const bool after = dataValue.toBool();
                if (before != after)
                    edge = after ? Edge::rising : Edge::falling;
            }
            it->store(dataKey, dataValue);
            written = *it;
        }
    }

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

void datastore::store(const QByteArray &serialData)
{
    datastoreElementType decoded;
    if (decoded.deserialise(serialData))
        store(decoded.key, decoded.value);
}

QVariant datastore::query(const QString &dataKey) const
{
    QMutexLocker locker(&lock);
    // Case is ignored here, whereas store() and queryElement match it exactly. If two keys differ
    // only in case, the one added first answers.
    for (const datastoreElementType &e : element) {
        if (e.key.compare(dataKey, Qt::CaseInsensitive) == 0)
            return e.value;
    }
    return QVariant();
}

datastoreElementType datastore::queryElement(const QString &key, bool *found) const
{
    QMutexLocker locker(&lock);
    const auto it = position.constFind(key);
    if (found)
        *found = it != position.constEnd();
    return it != position.constEnd() ? element.at(it.value()) : datastoreElementType();
}

QStringList datastore::getKeys() const
{
    QMutexLocker locker(&lock);
    QStringList keys;
    keys.reserve(element.size());
    for (const datastoreElementType &e : element)
        keys.append(e.key);
    return keys;
}

QList<double> datastore::getValues() const
{
    QMutexLocker locker(&lock);
    QList<double> values;
    values.reserve(element.size());
    for (const datastoreElementType &e : element)
        values.append(e.exprDblValue);
    return values;
}

QList<QVariant> datastore::getVariants() const
{
    QMutexLocker locker(&lock);
    QList<QVariant> values;
    values.reserve(element.size());
    for (const datastoreElementType &e : element)
        values.append(e.value);
    return values;
}
