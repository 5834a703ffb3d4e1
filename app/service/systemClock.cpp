/*
 * Runs one timedatectl command at a time and turns each way it can end into a single finished()
 * signal. setTo() starts the child process; a normal end, a failed start and a kill after the time
 * limit all arrive in done(). m_running is set from start to outcome and serves both as the busy
 * flag and as the guard against a second report.
 */
#include "systemClock.h"

#include <QTimer>

#include "childProcess.h"
#include "debugComponent.h"
#include "debugMessage.h"
#include "platform.h"

namespace
{

// timedated answers at once; a hung bus must not keep the panel waiting for good.
const int giveUpMs = 20000;

} // namespace

systemClock::systemClock(debugComponent *log, QObject *parent) : QObject(parent), m_log(log) { }

bool systemClock::setTo(const QDateTime &local)
{
    if (m_running)
        return false;
    // Written as the date and time stand, with no zone, for example "2027-01-04 18:00:00".
    const QString wanted = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    m_running = new childProcess(this);
    m_running->setProcessChannelMode(QProcess::MergedChannels);
    m_running->setProgram(platform::timedatectlProgram());
    m_running->setArguments({ QStringLiteral("set-time"), wanted });
    connect(m_running, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
        [this, wanted](int code, QProcess::ExitStatus status) { done(code, status != QProcess::NormalExit, wanted); });
    connect(m_running, &QProcess::errorOccurred, this, [this, wanted](QProcess::ProcessError error) {
        // A crash or a kill comes through finished() as well.
        if (error == QProcess::FailedToStart)
            done(-1, false, wanted);
    });
    // The process is the context object, so the timeout goes when the process is deleted and
    // cannot kill a later run.
    QTimer::singleShot(giveUpMs, m_running, [process = m_running]() { process->kill(); });
    m_running->start(QIODevice::ReadOnly);
    return true;
}

void systemClock::done(int exitCode, bool crashed, const QString &wanted)
{
    childProcess *process = m_running;
    if (!process)
        return;
    // Cleared before finished() is emitted, so a receiver may call setTo() again at once.
    m_running = nullptr;
    // done() runs inside a signal of this very process, so it must not be deleted directly.
    process->deleteLater();
    const QString said = QString::fromLocal8Bit(process->readAll()).trimmed();
    if (exitCode == 0 && !crashed) {
        if (m_log)
            m_log->log(QStringLiteral("Clock set by hand to %1").arg(wanted), 0);
        Q_EMIT finished(true, QStringLiteral("Clock set to %1").arg(wanted));
        return;
    }
    QString why = said;
    // -1 is the mark setTo() passes for a failed start. A killed process gets the general text
    // even if it had printed something; otherwise its own output is the reason.
    if (exitCode == -1)
        why = QStringLiteral("%1 could not be started").arg(process->program());
    else if (crashed || why.isEmpty())
        why = QStringLiteral("%1 ended without setting it").arg(process->program());
    if (m_log)
        m_log->log(
            QStringLiteral("Setting the clock by hand to %1 failed: %2").arg(wanted, why), 0, debugMessage::warning);
    Q_EMIT finished(false, why);
}
