#ifndef DATASTORE_H
#define DATASTORE_H

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

#include "datastoreElementType.h"

class alarmRegistry;
class debugComponent;

// The one key/value store of the process. It lives on the main thread, but
// instruments and samplers also call it directly from their own threads, so one
// lock guards the element list; signals are always emitted with the lock released.
// A second lock keeps whole writes, signals included, in one order, so that what
// receivers see matches the order in which the values were stored.
class datastore : public QObject
{
    Q_OBJECT
public:
    explicit datastore(QObject *parent = nullptr);
    ~datastore() override;

    // A copy of the element stored under exactly `key`; `found` (when given)
    // tells whether there was one. A copy, because the caller may be on any thread.
    datastoreElementType queryElement(const QString &key, bool *found = nullptr) const;
    QStringList getKeys() const;
    QList<double> getValues() const;
    QList<QVariant> getVariants() const;

    // When the key (any letter case) was last written, on `clock()`'s scale; -1
    // when never. Kept in memory only, so that readers can tell a stale input.
    qint64 lastWriteMs(const QString &key) const;

    using clockFunction = std::function<qint64()>;
    // The clock write times are taken on: the monotonic one unless a test gives its own.
    void setClock(clockFunction clock);

    const std::unique_ptr<debugComponent> debug;

    // The alarms of the process; they publish into this store.
    alarmRegistry &alarms() const { return *m_alarms; }

public Q_SLOTS:
    void store(const QString &dataKey, const QVariant &dataValue);
    void store(const QByteArray &serialData);
    QVariant query(const QString &dataKey) const;

Q_SIGNALS:
    void dataUpdated(datastoreElementType data);
    void edgeTrigger(QString dataKey, QVariant dataValue, bool rising);

private:
    // One field of every element, in storage order, read under the lock.
    template <typename T> QList<T> column(T datastoreElementType::*field) const;

    mutable QMutex lock;
    // Recursive: a directly connected receiver may store again from its slot.
    QRecursiveMutex writeOrder;
    QList<datastoreElementType> element;
    // Write time of each element, at the same position.
    QList<qint64> writeTime;
    clockFunction m_clock;
    // Exact key to position in `element`; elements are never removed or reordered.
    QHash<QString, int> position;
    std::unique_ptr<alarmRegistry> m_alarms;
};

#endif
