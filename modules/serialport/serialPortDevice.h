/*
 * Declares the QSerialPort-backed serial port, which holds the port by value and exposes it as a
 * QIODevice.
 */
#ifndef SERIALPORTDEVICE_H
#define SERIALPORTDEVICE_H

#include <QSerialPort>

#include "serialPort.h"

// A serial port on QSerialPort.
class serialPortDevice : public serialPort
{
public:
    explicit serialPortDevice(const serialPortSettings &settings);

    QIODevice *device() override;
    int handle() override;

private:
    QSerialPort port;
};

#endif
