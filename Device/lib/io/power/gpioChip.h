#ifndef GPIOCHIP_H
#define GPIOCHIP_H

#include <QString>

#include <memory>

// One GPIO chip through the kernel's character device (/dev/gpiochipN, the
// line-request interface v2), or through the virtual chip's socket when the
// path is a Unix-domain socket; open() is the one place that decides. A chip
// drives at most one line, requested as an output and held while the chip is
// open: the kernel gives a released line back to its default.
class gpioChip
{
public:
    virtual ~gpioChip();

    // nullptr with the reason in `error` when `path` cannot be opened as a chip.
    static std::unique_ptr<gpioChip> open(const QString &path, QString *error);

    // The offset of the line named `name`, -1 when the chip has none of that name.
    virtual int findLine(const QString &name, QString *error) = 0;
    // Requests line `offset` as an output driving `value`.
    virtual bool request(int offset, bool value, QString *error) = 0;
    // Drives the requested line.
    virtual bool set(bool value, QString *error) = 0;
};

#endif
