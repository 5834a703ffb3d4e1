#include "childSignal.h"

#include <csignal>
#include <cstring>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace childSignal
{

bool isLiveChild(qint64 pid)
{
    if (pid <= 0 || pid == qint64(getpid()))
        return false;
    // WNOWAIT leaves the child for QProcess to reap; __WALL also finds children
    // started without SIGCHLD as their exit signal, as QProcess may start them.
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT | __WALL) != 0)
        return false; // ECHILD: not ours
    return info.si_pid == 0; // otherwise it has ended and waits to be reaped
}

bool send(qint64 pid, int signalNumber)
{
    return isLiveChild(pid) && ::kill(static_cast<pid_t>(pid), signalNumber) == 0;
}

bool send(const QProcess &process, int signalNumber)
{
    return process.state() == QProcess::Running && send(process.processId(), signalNumber);
}

bool stop(QProcess &process, int ms)
{
    if (process.state() == QProcess::NotRunning)
        return true;
    if (send(process, SIGTERM) && process.waitForFinished(ms))
        return true;
    if (process.state() == QProcess::NotRunning)
        return true;
    send(process, SIGKILL);
    return process.waitForFinished(ms) || process.state() == QProcess::NotRunning;
}

} // namespace childSignal
