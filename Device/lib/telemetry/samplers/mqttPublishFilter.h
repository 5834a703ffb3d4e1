#ifndef MQTTPUBLISHFILTER_H
#define MQTTPUBLISHFILTER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// Decides, key by key, which store values go out to the broker. The cards rewrite
// many keys with the same value at every poll, so an unchanged value is sent again
// only once per refresh interval; with a minimum interval, a key changing faster is
// held back and its latest value goes out once the interval has passed, so the
// broker always ends with the current value. Times are passed in, in milliseconds
// of a monotonic clock, so every decision can be tested cycle by cycle.
class mqttPublishFilter
{
public:
    using entry = QPair<QString, QByteArray>;

    // `minIntervalMs` of 0 or less sends every change at once.
    mqttPublishFilter(qint64 minIntervalMs, qint64 refreshMs);

    // `key` now holds `text`; true when it is to be published now. False when it
    // is the value last published and not yet due for a refresh, or when it is
    // held back (see takeDue).
    bool offer(const QString &key, const QByteArray &text, qint64 nowMs);

    // The held values whose interval has passed, marked as published.
    QList<entry> takeDue(qint64 nowMs);

    // Milliseconds until the next held value is due (0 when one is due now); -1 when none is held.
    qint64 nextDueIn(qint64 nowMs) const;

    // Records `text` as published now without a decision (the full state sent after
    // connecting), dropping what was held for the key.
    void published(const QString &key, const QByteArray &text, qint64 nowMs);

    // Forgets everything: after a reconnection the whole state goes out again.
    void clear();

private:
    struct keyState {
        QByteArray sent;
        qint64 sentAt = 0;
        QByteArray held;
        bool hasHeld = false;
    };

    qint64 m_minInterval;
    qint64 m_refresh;
    QHash<QString, keyState> m_keys;
};

#endif
