#ifndef I2CINTERFACE_H
#define I2CINTERFACE_H

#include <QMutex>
#include <QString>

#include <memory>

#include "interface.h"

class i2cTransport;

// Register-level access to the devices on one I2C bus. Instruments on several
// threads share one bus, so the interface is also the lock that gives one of
// them at a time the bus for a whole transaction:
//   grabBus(); setAddress(); readRegister()/writeRegister()...; releaseBus().
// A caller that grabbed the bus releases it on every path.
class i2cInterface : public interface
{
    Q_OBJECT
public:
    explicit i2cInterface(QObject *parent = nullptr);
    ~i2cInterface() override;

    void configureInterface(QDomElement xml) override;

    bool grabBus();
    bool setAddress(int address);
    // Only the low 8 bits of `reg` are sent.
    bool readRegister(int reg, int nBytes, void *result);
    bool writeRegister(int reg, int nBytes, void *data);
    void releaseBus();

private:
    bool openBus();
    void logBus(const QString &text);

    static const int grabAttempts = 10;
    static const unsigned long grabSpacingUs = 100000;

    int fd;
    QString device;
    // Makes the test whether the bus is free and the taking of it one step.
    QMutex busLock;
    // Several threads may log through the bus's component at once.
    QMutex logLock;
    std::unique_ptr<i2cTransport> transport;
};

#endif
