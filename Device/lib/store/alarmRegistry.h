#ifndef ALARMREGISTRY_H
#define ALARMREGISTRY_H

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class datastore;
class debugComponent;

// Every alarm of the process: a name, a text and whether it is active. Any thread
// raises or clears through it; it publishes "alarm<Name>" (bool) and "alarmText"
// (the active texts joined by "; ") to the store and logs each change at level 0,
// so the screen, telemetry and the TCP stream all read the same state.
// Beside "alarmText" it publishes "alarmAdvice": for each alarm the
// householder's text and what to do (alarmTexts), one alarm a line.
class alarmRegistry : public QObject
{
    Q_OBJECT
public:
    // One active alarm as the screen lists it.
    struct standing {
        QString name;
        QString text;
        // Where the fault is, in the installation's words (a card's name), or empty.
        QString place;
        QDateTime raisedAt;
        // Different for every raising, so an alarm that went and came back is told apart.
        quint64 serial = 0;
    };

    explicit alarmRegistry(datastore *store);
    ~alarmRegistry() override;

    // Idempotent: raising an active alarm with the same text changes nothing;
    // with another text it replaces the text (and keeps the time it was raised).
    void raise(const QString &name, const QString &text, const QString &place = QString());
    void clear(const QString &name);

    bool isActive(const QString &name) const;
    QStringList activeTexts() const;
    int activeCount() const;
    // Sorted by name, as alarmText joins them.
    QList<standing> active() const;

    debugComponent *debug() const { return m_debug.get(); }
    // The clock that dates each raising (local time); the screenshots pass their own.
    void setClock(std::function<QDateTime()> clock);

Q_SIGNALS:
    void changed();

private:
    void publish(const QString &name, bool on, const QString &logLine, int severity);

    datastore *m_store;
    std::unique_ptr<debugComponent> m_debug;
    mutable QMutex m_lock;
    // Keeps the store's view of one change whole when two threads change alarms at once.
    QRecursiveMutex m_publishOrder;
    // Sorted by name, so the joined text does not depend on the order of raising.
    QMap<QString, standing> m_active;
    quint64 m_raised = 0;
    std::function<QDateTime()> m_clock = &QDateTime::currentDateTime;
};

#endif
