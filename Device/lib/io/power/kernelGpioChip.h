#ifndef KERNELGPIOCHIP_H
#define KERNELGPIOCHIP_H

#include "gpioChip.h"

// gpioChip through the kernel's GPIO character device and its v2 ioctls.
class kernelGpioChip : public gpioChip
{
public:
    // Takes `chipFd`, an open /dev/gpiochipN.
    explicit kernelGpioChip(int chipFd);
    ~kernelGpioChip() override;

    int findLine(const QString &name, QString *error) override;
    bool request(int offset, bool value, QString *error) override;
    bool set(bool value, QString *error) override;

private:
    int m_chip;
    int m_line;
};

#endif
