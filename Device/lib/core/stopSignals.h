#ifndef STOPSIGNALS_H
#define STOPSIGNALS_H

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a quit of the application's event loop, through
// a self-pipe, so that a service manager can stop the program cleanly.
class stopSignals : public QObject
{
    Q_OBJECT
public:
    explicit stopSignals(QObject *parent = nullptr);
    ~stopSignals() override;

    // False when the pipe or the handlers could not be set up.
    bool isWatching() const { return notifier != nullptr; }

Q_SIGNALS:
    void stopRequested(int signalNumber);

private:
    static void handler(int signalNumber);
    void readSignal();

    static int pipeFd[2];
    QSocketNotifier *notifier;
};

#endif
