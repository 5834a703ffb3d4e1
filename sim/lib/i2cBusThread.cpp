/*
 * Hands a bus server to a private thread and reaches it through blocking queued calls, so its
 * socket work stays on that thread; once stopped, the object cannot be started again.
 */
#include "i2cBusThread.h"

#include <QMetaObject>

#include "i2cBusServer.h"

i2cBusThread::i2cBusThread() : bus(new i2cBusServer())
{
    bus->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, bus, &QObject::deleteLater);
}

i2cBusThread::~i2cBusThread()
{
    if (thread.isRunning())
        stop();
    else
        delete bus;
}

bool i2cBusThread::start(const QString &path)
{
    if (!bus)
        return false;
    if (!thread.isRunning())
        thread.start();
    bool listening = false;
    QMetaObject::invokeMethod(
        bus, [this, &path, &listening]() { listening = bus->listen(path); }, Qt::BlockingQueuedConnection);
    return listening;
}

void i2cBusThread::stop()
{
    if (!thread.isRunning())
        return;
    // Has to run before quit(), while the thread's event loop can still execute it.
    QMetaObject::invokeMethod(bus, &i2cBusServer::close, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    bus = nullptr;
}
