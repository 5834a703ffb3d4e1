/*
 * Wraps a QSerialPort whose parameters are all applied once, at construction, without opening it.
 * The caller opens and uses the port through the returned QIODevice, and the exported function
 * hands out a heap object that the caller must delete.
 */
#include "serialPortDevice.h"

#include <type_traits>

serialPortDevice::serialPortDevice(const serialPortSettings &settings)
{
    port.setPortName(settings.name);
    // With no baud rate given, QSerialPort keeps its own default.
    if (settings.baud)
        port.setBaudRate(*settings.baud);
    // The enumerators equal the bit counts 5 to 8, so the cast is valid only inside this range; 0
    // or 9 leaves the default in place.
    if (settings.dataBits >= 5 && settings.dataBits <= 8)
        port.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits));

    using parity = serialPortSettings::parityMode;
    // For parity, stop bits and flow control alike, unset makes no call, so the port's default
    // stands.
    switch (settings.parity) {
    case parity::unset:
        break;
    case parity::none:
        port.setParity(QSerialPort::NoParity);
        break;
    case parity::even:
        port.setParity(QSerialPort::EvenParity);
        break;
    case parity::odd:
        port.setParity(QSerialPort::OddParity);
        break;
    case parity::space:
        port.setParity(QSerialPort::SpaceParity);
        break;
    case parity::mark:
        port.setParity(QSerialPort::MarkParity);
        break;
    }

    using stopBits = serialPortSettings::stopBitsMode;
    switch (settings.stopBits) {
    case stopBits::unset:
        break;
    case stopBits::one:
        port.setStopBits(QSerialPort::OneStop);
        break;
    case stopBits::oneAndHalf:
        port.setStopBits(QSerialPort::OneAndHalfStop);
        break;
    case stopBits::two:
        port.setStopBits(QSerialPort::TwoStop);
        break;
    }

    using flow = serialPortSettings::flowMode;
    switch (settings.flow) {
    case flow::unset:
        break;
    case flow::none:
        port.setFlowControl(QSerialPort::NoFlowControl);
        break;
    case flow::hardware:
        port.setFlowControl(QSerialPort::HardwareControl);
        break;
    case flow::software:
        port.setFlowControl(QSerialPort::SoftwareControl);
        break;
    }
}

// The port is a member: the pointer dies with this object and must not be deleted.
QIODevice *serialPortDevice::device()
{
    return &port;
}

int serialPortDevice::handle()
{
    return port.handle();
}

extern "C" Q_DECL_EXPORT serialPort *hestavarCreateSerialPort(const serialPortSettings &settings)
{
    return new serialPortDevice(settings);
}

// The program calls the entry point through this type.
static_assert(std::is_same_v<decltype(&hestavarCreateSerialPort), serialPortCreator>);
