#ifndef GPIOINTERFACE_H
#define GPIOINTERFACE_H

#include <memory>

class debugComponent;

// Reads and drives single pins through the kernel's sysfs GPIO files. Every
// call exports the pin and sets its direction first, so no state is kept.
class gpioInterface
{
public:
    gpioInterface();

    bool set(int pin, bool value);
    bool get(int pin, bool *value);

    // The pin is active-low: on is written as 0, a read 0 means on.
    bool invert;
    const std::unique_ptr<debugComponent> debug;

private:
    bool prepare(int pin, const char *direction);
};

#endif
