#ifndef FILEDEBUGCLIENT_H
#define FILEDEBUGCLIENT_H

#include <QDateTime>
#include <QString>

#include <functional>

#include "debugClient.h"

// Appends each accepted message as one line to a log file named after the
// current UTC day, so files roll over at midnight UTC.
class fileDebugClient : public debugClient
{
    Q_OBJECT
public:
    using clock = std::function<QDateTime()>;

    // `path` is a prefix: the date and ".log" follow it directly.
    explicit fileDebugClient(const QString &path, QObject *parent = nullptr);

    void log(debugMessage message) override;

    // The source of "now" in UTC; the system clock unless a test drives it.
    void setClock(clock now);

    QString fileName(const QDateTime &utc) const;

private:
    QString m_path;
    clock m_now;
};

#endif
