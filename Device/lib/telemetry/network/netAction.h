#ifndef NETACTION_H
#define NETACTION_H

#include <QDateTime>
#include <QObject>
#include <QProcess>

#include "netActionInfo.h"

class debugComponent;
class repeatedFailure;

// One queued upload, carried out by a curl process that posts the body file.
class netAction : public QObject
{
    Q_OBJECT
public:
    // `directory` is the private upload directory; `killAfterSeconds` how long
    // a transfer may run before the next supervision kills and restarts it.
    // `failures` (shared by the actions to one address, not owned) keeps a server
    // that is down from logging every attempt.
    netAction(netActionInfo info, unsigned int index, debugComponent *debug, const QString &directory,
        repeatedFailure *failures, int killAfterSeconds = 180, QObject *parent = nullptr);
    ~netAction() override;

    bool isRunning() const;
    // Delivered (a 2xx answer), of an unknown type, or a one-attempt request whose attempt is over.
    bool completedOK() const;
    const netActionInfo &request() const { return info; }
    unsigned int number() const { return index; }
    void doAction();

    // The files of this action in the upload directory.
    QString bodyFileName() const;
    QString configFileName() const;

Q_SIGNALS:
    // Emitted once, when the transfer has completed with exit code 0.
    void finished();
    // Emitted whenever a transfer of this action is over (whatever the result)
    // and no restart follows, so the worker can give its slot to another.
    void transferEnded();
    // A one-attempt request (non-zero ticket) has had its attempt: `status` is
    // the HTTP answer, 0 when none came (no connection, curl failed, not sent).
    void settled(quint64 ticket, int status);

private Q_SLOTS:
    void actionFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void actionError(QProcess::ProcessError error);

private:
    static constexpr int connectTimeoutS = 10;
    static constexpr int maxTimeS = 60;

    // Writes the body and the curl settings and starts curl; false when nothing was started.
    bool startTransfer();
    void removeFiles();
    // Every end of a transfer, delivered or not, goes through here.
    void endTransfer();
    void readStatus();
    // A failed attempt: the first of a run is told with its cause, later ones counted.
    void attemptFailed(const QString &cause);

    bool m_completeOK;
    QProcess *upload; // made at the first transfer
    unsigned int index;
    netActionInfo info;
    debugComponent *debug;
    repeatedFailure *failures;
    QString directory;
    int killAfterSeconds;
    QDateTime started;
    bool unknownType;
    // A killed transfer is restarted only once its process has ended.
    bool resubmitWhenEnded;
    int status;
    bool attemptOver;
};

#endif
