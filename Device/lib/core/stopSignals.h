#ifndef STOPSIGNALS_H
#define STOPSIGNALS_H

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a quit of the application's event loop, through
// a self-pipe, so that a service manager can stop the program cleanly. Until
// followEventLoop() the signals keep their default action and end the program
// at once: start-up may be busy outside any event loop, and before the workers
// start nothing is switched that an orderly stop would have to switch off.
class stopSignals : public QObject
{
    Q_OBJECT
public:
    explicit stopSignals(QObject *parent = nullptr);
    ~stopSignals() override;

    // From now on a signal becomes a stopRequested() through the event loop.
    // False when the pipe or the handlers could not be set up.
    bool followEventLoop();
    bool isWatching() const { return watching; }

Q_SIGNALS:
    void stopRequested(int signalNumber);

private:
    static void handler(int signalNumber);
    void readSignal();

    static int pipeFd[2];
    QSocketNotifier *notifier;
    bool watching;
};

#endif
