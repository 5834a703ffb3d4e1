#ifndef STOPSIGNALS_H
#define STOPSIGNALS_H

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a quit of the application's event loop, through
// a self-pipe, so that a service manager can stop the program cleanly. Until
// catchEarly() or followEventLoop() the signals keep their default action and
// end the program at once. A controller catches them from its first moment:
// relays left on by a crashed run are as much its business during start-up as
// later, so a request made then waits in the pipe until the event loop runs.
class stopSignals : public QObject
{
    Q_OBJECT
public:
    explicit stopSignals(QObject *parent = nullptr);
    ~stopSignals() override;

    // Installs the handlers before any object (or the application) exists; a
    // signal from now on waits in the pipe for an instance's event loop.
    static bool catchEarly();
    // From now on a signal becomes a stopRequested() through the event loop,
    // whatever handler was installed since catchEarly(). False when the pipe
    // or the handlers could not be set up.
    bool followEventLoop();
    bool isWatching() const { return watching; }
    // The program is ending after its stop: a signal that comes while it tears
    // down (a second SIGTERM from an impatient caller) is ignored from the
    // destructor on, rather than ending a clean exit by the signal.
    void ignoreLateSignals() { ignoreAtEnd = true; }

Q_SIGNALS:
    void stopRequested(int signalNumber);

private:
    static void handler(int signalNumber);
    static bool openPipe();
    static bool installHandlers();
    void readSignal();

    static int pipeFd[2];
    QSocketNotifier *notifier;
    bool watching;
    bool ignoreAtEnd;
};

#endif
