/*
 * Switches and reads GPIO pins by writing and reading small text files under /sys/class/gpio. Both
 * set and get go through prepare, which exports the pin and sets its direction, before they touch
 * the pin's value file. A pin of -1 is turned away before any file is opened, and a file that
 * cannot be opened is logged as a warning and ends the call with false.
 */
#include "gpioInterface.h"

#include <QFile>
#include <QString>

#include "debugComponent.h"
#include "platform.h"

namespace
{

// For pin 17 and "value" the path handed to platform::path is /sys/class/gpio/gpio17/value.
QString pinFile(int pin, const char *file)
{
    return platform::path(QStringLiteral("/sys/class/gpio/gpio%1/%2").arg(pin).arg(QLatin1String(file)));
}

} // namespace

gpioInterface::gpioInterface() : invert(false), debug(std::make_unique<debugComponent>())
{
    debug->configure(QStringLiteral("GPIO Interface"), 200, -1);
}

bool gpioInterface::prepare(int pin, const char *direction)
{
    QFile exportFile(platform::path(QStringLiteral("/sys/class/gpio/export")));
    if (!exportFile.open(QIODevice::WriteOnly)) {
        debug->log(QStringLiteral("Could not open export (GPIO%1)").arg(pin), -1, debugMessage::warning);
        return false;
    }
    // The kernel refuses the write for a pin that is already exported; that is fine.
    exportFile.write(QByteArray::number(pin) + '\n');
    // Closing flushes the buffered number to the kernel. The pin's own directory, with the
    // direction file opened next, exists only after the export has taken effect.
    exportFile.close();

    QFile directionFile(pinFile(pin, "direction"));
    if (!directionFile.open(QIODevice::WriteOnly)) {
        debug->log(QStringLiteral("Could not set pin direction (GPIO%1)").arg(pin), -1, debugMessage::warning);
        return false;
    }
    directionFile.write(QByteArray(direction) + '\n');
    return true;
}

bool gpioInterface::set(int pin, bool value)
{
    if (pin == -1 || !prepare(pin, "out"))
        return false;
    QFile valueFile(pinFile(pin, "value"));
    if (!valueFile.open(QIODevice::WriteOnly)) {
        debug->log(QStringLiteral("Could not set pin value (GPIO%1)").arg(pin), -1, debugMessage::warning);
        return false;
    }
    // Unequal means a high level: on without invert writes 1, on with invert writes 0, and off
    // with invert writes 1.
    valueFile.write(value != invert ? "1\n" : "0\n");
    return true;
}

bool gpioInterface::get(int pin, bool *value)
{
    if (pin == -1 || !prepare(pin, "in"))
        return false;
    QFile valueFile(pinFile(pin, "value"));
    if (!valueFile.open(QIODevice::ReadOnly)) {
        debug->log(QStringLiteral("Could not get pin value (GPIO%1)").arg(pin), -1, debugMessage::warning);
        return false;
    }
    const QString line = QString::fromLatin1(valueFile.readLine(16)).trimmed();
    bool parsed = false;
    // The level may be decimal or hexadecimal: "1" and "0x1" both give 1.
    const int level = line.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? line.mid(2).toInt(&parsed, 16)
                                                                                : line.toInt(&parsed, 10);
    const bool high = parsed && level == 1;
    // The same comparison as in set, so a pin reads back in the terms it was written in. The
    // caller may pass null to skip the value.
    if (value)
        *value = high != invert;
    return true;
}
