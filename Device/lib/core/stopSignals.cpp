#include "stopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

int stopSignals::pipeFd[2] = { -1, -1 };

bool stopSignals::openPipe()
{
    return pipeFd[0] != -1 || ::pipe2(pipeFd, O_CLOEXEC | O_NONBLOCK) == 0;
}

bool stopSignals::installHandlers()
{
    struct sigaction action = {};
    action.sa_handler = &stopSignals::handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

bool stopSignals::catchEarly()
{
    return openPipe() && installHandlers();
}

stopSignals::stopSignals(QObject *parent) : QObject(parent), notifier(nullptr), watching(false), ignoreAtEnd(false)
{
    if (!openPipe())
        return;
    notifier = new QSocketNotifier(pipeFd[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &stopSignals::readSignal);
}

stopSignals::~stopSignals()
{
    std::signal(SIGTERM, ignoreAtEnd ? SIG_IGN : SIG_DFL);
    std::signal(SIGINT, ignoreAtEnd ? SIG_IGN : SIG_DFL);
}

bool stopSignals::followEventLoop()
{
    if (!notifier)
        return false;
    // Installed again: a display plugin (linuxfb's console handling) may have
    // put its own in place since catchEarly().
    watching = installHandlers();
    return watching;
}

void stopSignals::handler(int signalNumber)
{
    // Only async-signal-safe work here: one byte into the pipe. The interrupted
    // code may be about to read errno, so a failed write (a full pipe) must not
    // change it; a full pipe already holds a stop request.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const ssize_t ignored = ::write(pipeFd[1], &byte, 1);
    (void)ignored;
    errno = savedErrno;
}

void stopSignals::readSignal()
{
    unsigned char byte = 0;
    while (::read(pipeFd[0], &byte, 1) == 1)
        Q_EMIT stopRequested(byte);
}
