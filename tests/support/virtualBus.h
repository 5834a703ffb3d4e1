#ifndef VIRTUALBUS_H
#define VIRTUALBUS_H

#include <QString>
#include <QTemporaryDir>

#include <memory>

class i2cBusServer;
class i2cBusThread;
class i2cInterface;

// A virtual I2C bus for a test: the bus server on its own thread behind a
// socket in a temporary folder, and the controller's i2cInterface, which is
// configured on it by start(). The interface goes first, the folder last.
class virtualBus
{
public:
    virtualBus();
    ~virtualBus();

    // Serves the bus and configures the interface under `name` on it; false
    // when the folder or the server could not be set up.
    bool start(const QString &name = QStringLiteral("bus1"));
    // The server goes away, as a bus whose adapter is gone; the interface stays.
    void stop();

    i2cInterface *bus() const { return m_bus.get(); }
    // Null before start().
    i2cBusServer *server() const;
    QString socketPath() const;
    // For further sockets and files of the test.
    const QTemporaryDir &folder() const { return m_dir; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<i2cBusThread> m_thread;
    std::unique_ptr<i2cInterface> m_bus;
};

#endif
