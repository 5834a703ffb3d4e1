#ifndef DEBUGCLIENT_H
#define DEBUGCLIENT_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>

#include "debugMessage.h"

// A log sink. Components on several threads call it at once, so every message
// and every registration is handled as one unit under the client's lock.
class debugClient : public QObject
{
    Q_OBJECT
public:
    explicit debugClient(QObject *parent = nullptr);
    ~debugClient() override;

    virtual void log(debugMessage message);
    void registerComponent(debugMessage message);
    virtual void transmit(QByteArray message);

    QList<QByteArray> registrations() const;

    int logLevel;

protected:
    bool outputRequired(const debugMessage &message) const;

    // Held around each message or registration; subclasses take it in their own log().
    mutable QRecursiveMutex clientLock;
    QList<QByteArray> componentRegMessage;

protected Q_SLOTS:
    virtual void attach();
    virtual void detach();
};

#endif
