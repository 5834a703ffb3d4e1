#ifndef VIRTUALGPIOCHIP_H
#define VIRTUALGPIOCHIP_H

#include <QByteArray>

#include "gpioChip.h"

// gpioChip through the virtual chip's socket (gpioVirtualProtocol.h): the
// stand-in of the virtual installation and of tests.
class virtualGpioChip : public gpioChip
{
public:
    // Takes `socketFd`, connected to the chip's socket.
    explicit virtualGpioChip(int socketFd);
    ~virtualGpioChip() override;

    int findLine(const QString &name, QString *error) override;
    bool request(int offset, bool value, QString *error) override;
    bool set(bool value, QString *error) override;

private:
    // Sends one request line and reads its answer; false with `error` on a
    // broken connection or an answer other than "ok".
    bool ask(const QByteArray &request, QByteArray *answer, QString *error);

    int m_socket;
};

#endif
