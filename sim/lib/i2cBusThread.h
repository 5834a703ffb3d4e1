#ifndef I2CBUSTHREAD_H
#define I2CBUSTHREAD_H

#include <QString>
#include <QThread>

class i2cBusServer;

// Runs one i2cBusServer on a thread of its own, so a test (or the simulator)
// can talk to the bus synchronously from its own thread. Models added to the
// server must outlive this object.
class i2cBusThread
{
public:
    i2cBusThread();
    ~i2cBusThread();

    // Moves the server to the thread and listens at `path`; returns once it
    // listens (true) or has failed to (false).
    bool start(const QString &path);
    // Closes every connection and ends the thread; the server is gone after it.
    void stop();

    i2cBusServer *server() const { return bus; }

private:
    QThread thread;
    i2cBusServer *bus;
};

#endif
