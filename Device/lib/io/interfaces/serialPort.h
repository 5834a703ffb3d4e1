#ifndef SERIALPORT_H
#define SERIALPORT_H

#include <QIODevice>
#include <QString>

#include <optional>

// The settings of a serial port. What is unset keeps the port library's
// default, so only what the configuration names is applied.
struct serialPortSettings {
    enum class parityMode { unset, none, even, odd, space, mark };
    enum class stopBitsMode { unset, one, oneAndHalf, two };
    enum class flowMode { unset, none, hardware, software };

    QString name;
    // Passed on as configured, even when not a usable rate: opening then fails.
    std::optional<qint32> baud;
    int dataBits = 0; // 5 to 8; anything else is unset
    parityMode parity = parityMode::unset;
    stopBitsMode stopBits = stopBitsMode::unset;
    flowMode flow = flowMode::unset;
};

// A serial port, closed, made by the module "serialport". The serial port
// library is a module because most installations have no serial device: the
// library is mapped only once a serial interface is opened.
class serialPort
{
public:
    virtual ~serialPort() = default;

    // The port as a byte stream; owned by this object. Its errorString() says
    // why an open failed.
    virtual QIODevice *device() = 0;
    // The native file descriptor while open, else -1.
    virtual int handle() = 0;
};

// The module's entry point: a new port with `settings`, owned by the caller.
using serialPortCreator = serialPort *(*)(const serialPortSettings &settings);

#endif
