#include "netAction.h"

#include <QDir>

#include "childProcess.h"
#include "debugComponent.h"
#include "repeatedFailure.h"
#include "textEscape.h"
#include "uploadDirectory.h"

namespace
{

// A value in double quotes for a curl config file, where backslash escapes apply.
QByteArray curlQuoted(const QString &text)
{
    QByteArray out("\"");
    for (const char c : text.toUtf8()) {
        const char *escaped = textEscape::backslash(c);
        if (escaped)
            out += escaped;
        else
            out += c;
    }
    out += '"';
    return out;
}

} // namespace

netAction::netAction(netActionInfo actionInfo, unsigned int actionIndex, debugComponent *actionDebug,
    const QString &uploadDir, repeatedFailure *uploadFailures, int killAfter, QObject *parent)
    : QObject(parent),
      m_completeOK(false),
      upload(nullptr),
      index(actionIndex),
      info(std::move(actionInfo)),
      debug(actionDebug),
      failures(uploadFailures),
      directory(uploadDir),
      killAfterSeconds(killAfter),
      started(QDateTime::currentDateTimeUtc()),
      unknownType(false),
      resubmitWhenEnded(false),
      status(0),
      attemptOver(false)
{
}

netAction::~netAction()
{
    // Never leave a transfer running behind a destroyed action.
    if (isRunning()) {
        upload->disconnect(this);
        upload->kill();
        upload->waitForFinished(1000);
    }
    delete upload;
}

bool netAction::isRunning() const
{
    return upload && upload->state() != QProcess::NotRunning;
}

bool netAction::completedOK() const
{
    return unknownType || m_completeOK || attemptOver;
}

QString netAction::bodyFileName() const
{
    return QStringLiteral("data%1.json").arg(index);
}

QString netAction::configFileName() const
{
    return QStringLiteral("data%1.cfg").arg(index);
}

void netAction::doAction()
{
    debug->log(QStringLiteral("Executing action %1").arg(index), 2);
    if (isRunning()) {
        if (started.secsTo(QDateTime::currentDateTimeUtc()) < killAfterSeconds + 1) {
            // Supervision of a slow transfer at every pass: no news at the default level.
            debug->log(QStringLiteral("Already running"), 2);
            return;
        }
        debug->log(QStringLiteral("Request has been running for over %1 seconds").arg(killAfterSeconds), -1,
            debugMessage::warning);
        debug->log(QStringLiteral("Deleting existing request..."));
        resubmitWhenEnded = true;
        upload->kill();
        debug->log(QStringLiteral("Request will be resubmitted."));
        return;
    }
    if (completedOK()) {
        debug->log(QStringLiteral("Already completed without error"), 2);
        return;
    }
    if (info.requestType != QLatin1String("post")) {
        debug->log(QStringLiteral("Action %1 - Unknown action type - will be removed from queue").arg(index), -1,
            debugMessage::warning);
        unknownType = true;
        return;
    }
    startTransfer();
}

bool netAction::startTransfer()
{
    debug->log(QStringLiteral("Starting action"), 2);
    // The URL (with its access token) goes through a private config file, so it
    // never shows in the process list.
    QString error;
    const bool written = uploadDirectory::writeFile(directory, bodyFileName(), info.msgData, &error)
        && uploadDirectory::writeFile(directory, configFileName(), "url = " + curlQuoted(info.URI) + "\n", &error);
    if (written) {
        // Made at the first transfer, not with the action: a long backlog then costs little memory.
        if (!upload) {
            upload = new childProcess(this);
            connect(
                upload, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &netAction::actionFinished);
            connect(upload, &QProcess::errorOccurred, this, &netAction::actionError);
        }
        const QDir dir(directory);
        // The status code is all curl prints, so the answer's class (refused,
        // busy, delivered) can be told apart; the telemetry answer has no body.
        status = 0;
        upload->start(QStringLiteral("curl"),
            { QStringLiteral("-K"), dir.filePath(configFileName()), QStringLiteral("--silent"),
                QStringLiteral("--show-error"), QStringLiteral("--output"), QStringLiteral("/dev/null"),
                QStringLiteral("--write-out"), QStringLiteral("%{http_code}"),
                // A stuck upload ends by itself, not only when the next pass kills it.
                QStringLiteral("--connect-timeout"), QString::number(connectTimeoutS), QStringLiteral("--max-time"),
                QString::number(maxTimeS),
                // As it is: form data (-d) would strip the line breaks.
                QStringLiteral("--data-binary"), QLatin1Char('@') + dir.filePath(bodyFileName()),
                QStringLiteral("--header"), QStringLiteral("Content-Type:application/json") },
            QIODevice::ReadWrite);
        started = QDateTime::currentDateTimeUtc();
        debug->log(QStringLiteral("Action started"), 2);
        return true;
    }
    failures->failed(QStringLiteral("Actions not sent"), QStringLiteral("Action %1 not sent: %2").arg(index).arg(error),
        -1, debugMessage::warning);
    started = QDateTime::currentDateTimeUtc();
    if (info.ticket)
        endTransfer();
    return false;
}

void netAction::actionFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    debug->log(QStringLiteral("Action %1 completed with return code %2.").arg(index).arg(exitCode), 2);
    readStatus();
    const bool delivered = exitCode == 0 && exitStatus == QProcess::NormalExit && status >= 200 && status < 300;
    if (!delivered) {
        attemptFailed(
            status != 0 ? QStringLiteral("Action %1 answered with HTTP status %2").arg(index).arg(status) : QString());
        // A one-attempt request goes back to its owner instead of being started again.
        if (resubmitWhenEnded && !info.ticket) {
            resubmitWhenEnded = false;
            if (startTransfer() && isRunning())
                return;
        }
        endTransfer();
        return;
    }
    resubmitWhenEnded = false;
    failures->succeeded();
    debug->log(QStringLiteral("Action %1 completed successfully.").arg(index), 2);
    debug->logStdErr(upload, 2);
    removeFiles();
    m_completeOK = true;
    endTransfer();
    Q_EMIT finished();
}

void netAction::actionError(QProcess::ProcessError error)
{
    // A transfer that never started ends here instead of in actionFinished.
    if (error != QProcess::FailedToStart)
        return;
    attemptFailed(upload->errorString());
    resubmitWhenEnded = false;
    status = 0;
    endTransfer();
}

void netAction::attemptFailed(const QString &cause)
{
    // While a server stays down every action fails at every pass: one line when
    // it starts, with what curl said, then a count an hour.
    const bool first
        = failures->failed(QStringLiteral("Actions failing"), QStringLiteral("Action %1 failed").arg(index), -1);
    const int detail = first ? -1 : 2;
    if (!cause.isEmpty())
        debug->log(cause, detail, debugMessage::warning);
    debug->logStdErr(upload, detail);
}

void netAction::readStatus()
{
    bool ok = false;
    const int code = upload->readAllStandardOutput().trimmed().toInt(&ok);
    // curl prints 000 when no answer came.
    status = ok ? code : 0;
}

void netAction::endTransfer()
{
    if (info.ticket && !attemptOver) {
        attemptOver = true;
        removeFiles();
        // A 2xx from a transfer that still failed (cut off, killed) is no delivery.
        const bool answered = m_completeOK || status < 200 || status >= 300;
        Q_EMIT settled(info.ticket, answered ? status : 0);
    }
    Q_EMIT transferEnded();
}

void netAction::removeFiles()
{
    uploadDirectory::removeFile(directory, bodyFileName());
    uploadDirectory::removeFile(directory, configFileName());
}
