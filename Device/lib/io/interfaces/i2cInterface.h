#ifndef I2CINTERFACE_H
#define I2CINTERFACE_H

#include <QMutex>
#include <QString>

#include <memory>

#include "interface.h"

class i2cTransport;
class repeatedFailure;
struct i2cRegisterTransfer;

// Register-level access to the devices on one I2C bus. Instruments on several
// threads share one bus, so the interface is also the lock that gives one of
// them at a time the bus for a whole transaction (see i2cTransaction):
//   grabBus(); setAddress(); readRegister()/writeRegister()...; releaseBus().
// A caller that grabbed the bus releases it on every path.
//
// The device is opened at the first grab and stays open for the life of the
// interface; a grab in which a call failed closes it at its release, so the
// next grab opens it afresh (a reconnection on the virtual bus).
class i2cInterface : public interface
{
    Q_OBJECT
public:
    explicit i2cInterface(QObject *parent = nullptr);
    ~i2cInterface() override;

    void configureInterface(QDomElement xml) override;

    bool grabBus();
    bool setAddress(int address);
    // One combined transfer: the register number, then `nBytes` read back.
    // Only the low 8 bits of `reg` are sent.
    bool readRegister(int reg, int nBytes, void *result);
    bool writeRegister(int reg, int nBytes, void *data);
    // Several register reads and writes in one request (one I2C_RDWR on the
    // board), in order, stopping at the first that fails; that one is logged
    // as readRegister() or writeRegister() would log it. The number run: all
    // but the last of them succeeded, and the last too when it is `count`
    // and succeeded().
    int transferRegisters(i2cRegisterTransfer *transfers, int count);
    void releaseBus();

private:
    bool openBus();
    // A failure of its kind, logged when it starts, summarised while it lasts.
    void logBus(repeatedFailure *kind, const QString &text);
    void cleared(repeatedFailure *kind);
    // Whether one transfer succeeded; logs and marks the failure when not.
    bool check(const i2cRegisterTransfer &transfer);
    // Marks the open device for reopening and logs why.
    void fail(const QString &text);

    static const int grabAttempts = 10;
    static const unsigned long grabSpacingUs = 100000;

    int fd;
    // Whether a caller holds the bus; the device may be open while it is free.
    bool held;
    // Whether a call of the current grab failed.
    bool failed;
    QString device;
    // Makes the test whether the bus is free and the taking of it one step.
    QMutex busLock;
    // Several threads may log through the bus's component at once.
    QMutex logLock;
    // A missing bus or card fails at every poll, for as long as it is missing.
    const std::unique_ptr<repeatedFailure> openFailure;
    const std::unique_ptr<repeatedFailure> grabFailure;
    const std::unique_ptr<repeatedFailure> transferFailure;
    std::unique_ptr<i2cTransport> transport;
};

#endif
