#ifndef ALARMREGISTRY_H
#define ALARMREGISTRY_H

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <memory>

class datastore;
class debugComponent;

// Every alarm of the process: a name, a text and whether it is active. Any thread
// raises or clears through it; it publishes "alarm<Name>" (bool) and "alarmText"
// (the active texts joined by "; ") to the store and logs each change at level 0,
// so the screen, telemetry and the TCP stream all read the same state.
class alarmRegistry : public QObject
{
    Q_OBJECT
public:
    explicit alarmRegistry(datastore *store);
    ~alarmRegistry() override;

    // Idempotent: raising an active alarm with the same text changes nothing;
    // with another text it replaces the text.
    void raise(const QString &name, const QString &text);
    void clear(const QString &name);

    bool isActive(const QString &name) const;
    QStringList activeTexts() const;
    int activeCount() const;

    debugComponent *debug() const { return m_debug.get(); }

Q_SIGNALS:
    void changed();

private:
    void publish(const QString &name, bool active, const QString &logLine, int severity);

    datastore *m_store;
    std::unique_ptr<debugComponent> m_debug;
    mutable QMutex m_lock;
    // Keeps the store's view of one change whole when two threads change alarms at once.
    QRecursiveMutex m_publishOrder;
    // Sorted by name, so the joined text does not depend on the order of raising.
    QMap<QString, QString> m_active;
};

#endif
