#ifndef PLATFORM_H
#define PLATFORM_H

#include <QString>

// The one place that decides where fixed platform files and commands live, so
// that a test or the virtual installation can stand in for the board.
namespace platform
{

// `fixedPath` ("/sys/...", "/proc/...") with $HESTAVAR_SYSROOT in front; the
// real path when the variable is unset or empty.
QString path(const QString &fixedPath);

// The shell command that powers the machine off: $HESTAVAR_POWEROFF_CMD, or
// "systemctl poweroff" when it is unset (allowed to the service by polkit).
QString powerOffCommand();

// The program that sets the system clock through the time service:
// $HESTAVAR_TIMEDATECTL, or "timedatectl" (systemd's, found on PATH) when it
// is unset or empty. It is given "set-time" and the local time; tests name a
// program of their own, so that no test sets the real clock.
QString timedatectlProgram();

// The folder for what must survive a restart: $HESTAVAR_STATE_DIR, or
// "/var/lib/hestavar" (the service's state directory) when it is unset or empty.
QString stateDirectory();

// The folder of the controller's modules (the parts loaded on first use):
// $HESTAVAR_MODULE_DIR, or "lib/hestavar" beside the program's own folder
// ("/usr/lib/hestavar" for "/usr/bin/hestavar", "build/lib/hestavar" for a
// program built in "build/app") when it is unset or empty.
QString moduleDirectory();

} // namespace platform

#endif
