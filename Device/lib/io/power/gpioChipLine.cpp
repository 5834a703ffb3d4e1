/*
 * Drives one supply line and opens its chip on demand. While no chip is held, set() goes through
 * open(); afterwards it uses the held chip. m_chip is filled only after a successful request, so
 * non-null means the line is requested.
 */
#include "gpioChipLine.h"

#include "debugComponent.h"
#include "gpioChip.h"
#include "platform.h"

gpioChipLine::gpioChipLine(const QString &chip, const QString &line, debugComponent *debug)
    : m_chipPath(platform::path(chip.contains(QLatin1Char('/')) ? chip : QStringLiteral("/dev/") + chip)),
      m_line(line),
      m_debug(debug)
{
}

gpioChipLine::~gpioChipLine() = default;

QString gpioChipLine::describe() const
{
    return QStringLiteral("%1 line %2").arg(m_chipPath, m_line);
}

bool gpioChipLine::open(bool level)
{
    QString error;
    std::unique_ptr<gpioChip> chip = gpioChip::open(m_chipPath, &error);
    bool isNumber = false;
    const int number = m_line.toInt(&isNumber);
    // Text that parses as a number is taken as the offset, so "17" is not looked up as a name.
    // Without a chip the offset is -1, and the check below stops before the null pointer is used.
    const int offset = !chip ? -1 : isNumber ? number : chip->findLine(m_line, &error);
    if (offset < 0 || !chip->request(offset, level, &error)) {
        m_debug->log(QStringLiteral("Could not request %1 - %2").arg(describe(), error), -1, debugMessage::warning);
        return false;
    }
    m_chip = std::move(chip);
    return true;
}

bool gpioChipLine::set(bool value, bool invert)
{
    const bool level = value != invert;
    // The request drives the first level itself.
    if (!m_chip)
        return open(level);
    QString error;
    if (m_chip->set(level, &error))
        return true;
    m_debug->log(QStringLiteral("Could not set %1 - %2").arg(describe(), error), -1, debugMessage::warning);
    // A chip that failed is opened afresh at the next switch.
    m_chip.reset();
    return false;
}
