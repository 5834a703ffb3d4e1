#ifndef GPIOCHIPLINE_H
#define GPIOCHIPLINE_H

#include <QString>

#include <memory>

class debugComponent;
class gpioChip;

// The supply switch of a power control on a line of a GPIO chip, named as the
// installer finds it with gpioinfo: the chip ("gpiochip0" or a path) and the
// line's offset or name. The chip is opened and the line requested at the
// first switch and held from then on; a failure is logged and tried again at
// the next switch.
class gpioChipLine
{
public:
    gpioChipLine(const QString &chip, const QString &line, debugComponent *debug);
    ~gpioChipLine();

    // Drives the line: `value` true switches the supply on (written as 0 when `invert`).
    bool set(bool value, bool invert);
    // "gpiochip0 line 17", for the log.
    QString describe() const;

private:
    bool open(bool level);

    QString m_chipPath;
    QString m_line;
    debugComponent *m_debug;
    std::unique_ptr<gpioChip> m_chip;
};

#endif
