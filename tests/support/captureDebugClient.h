#ifndef CAPTUREDEBUGCLIENT_H
#define CAPTUREDEBUGCLIENT_H

#include <QList>
#include <QStringList>

#include "debugClient.h"
#include "debugMessage.h"

// A log client for tests: keeps every message it accepts so tests can assert
// the exact texts a component logged. Thread-safe like every client.
class captureDebugClient : public debugClient
{
    Q_OBJECT
public:
    explicit captureDebugClient(int level = -1);

    void log(debugMessage message) override;

    QList<debugMessage> messages() const;
    QStringList texts() const;
    bool contains(const QString &text) const;
    int count(const QString &text) const;
    // Waits, processing events, until `text` has been logged or `ms` passed.
    bool waitFor(const QString &text, int ms = 5000) const;
    void clear();

private:
    QList<debugMessage> captured;
};

#endif
