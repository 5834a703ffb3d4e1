#ifndef CHILDSIGNAL_H
#define CHILDSIGNAL_H

#include <QProcess>

// The only way a test sends a signal. kill() with 0 or -1 reaches the whole
// process group or every process the user owns, and a stale process id may
// since belong to anybody; so a signal goes out only to a process that this
// test started and that is still alive (not yet ended, not yet reaped).
namespace childSignal
{

// True when `pid` is a live child of this process.
bool isLiveChild(qint64 pid);

// Sends the signal to `pid` when it is a live child; false (nothing sent) otherwise.
bool send(qint64 pid, int signalNumber);

// The same for a QProcess, which must also still think it runs.
bool send(const QProcess &process, int signalNumber);

// SIGTERM, then SIGKILL when the child has not ended within `ms`; true once it has ended
// (or was not running).
bool stop(QProcess &process, int ms = 5000);

} // namespace childSignal

#endif
