/*
 * Finds, requests and sets a line with ioctls on two descriptors: the chip's serves the lookup and
 * the request, the line's comes out of the request and serves set(). So request() must succeed
 * before set(); until then m_line is -1.
 */
#include "kernelGpioChip.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

kernelGpioChip::kernelGpioChip(int chipFd) : m_chip(chipFd), m_line(-1) { }

kernelGpioChip::~kernelGpioChip()
{
    // Still -1 when no request succeeded. Closing the line's descriptor is what releases the line.
    if (m_line >= 0)
        ::close(m_line);
    ::close(m_chip);
}

int kernelGpioChip::findLine(const QString &name, QString *error)
{
    gpiochip_info chip {};
    if (::ioctl(m_chip, GPIO_GET_CHIPINFO_IOCTL, &chip) < 0) {
        *error = QStringLiteral("cannot read the chip: ") + systemError();
        return -1;
    }
    for (unsigned offset = 0; offset < chip.lines; ++offset) {
        gpio_v2_line_info info {};
        info.offset = offset;
        if (::ioctl(m_chip, GPIO_V2_GET_LINEINFO_IOCTL, &info) < 0) {
            *error = QStringLiteral("cannot read line %1: %2").arg(offset).arg(systemError());
            return -1;
        }
        // The name sits in a fixed-size field, so the length is bounded by the field. Of several
        // lines with the same name, the lowest offset wins.
        if (QString::fromLatin1(info.name, int(strnlen(info.name, sizeof info.name))) == name)
            return int(offset);
    }
    *error = QStringLiteral("no line named \"%1\" on %2").arg(name, QString::fromLatin1(chip.name));
    return -1;
}

bool kernelGpioChip::request(int offset, bool value, QString *error)
{
    gpio_v2_line_request line {};
    line.offsets[0] = unsigned(offset);
    line.num_lines = 1;
    // One byte less than the field is copied, so the last zero from the initialiser stays as
    // terminator.
    std::strncpy(line.consumer, "hestavar", sizeof line.consumer - 1);
    line.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    // The first value goes with the request: the line never shows another.
    line.config.num_attrs = 1;
    line.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    line.config.attrs[0].attr.values = value ? 1 : 0;
    line.config.attrs[0].mask = 1;
    if (::ioctl(m_chip, GPIO_V2_GET_LINE_IOCTL, &line) < 0) {
        *error = QStringLiteral("cannot request line %1: %2").arg(offset).arg(systemError());
        return false;
    }
    ::fcntl(line.fd, F_SETFD, FD_CLOEXEC);
    m_line = line.fd;
    return true;
}

bool kernelGpioChip::set(bool value, QString *error)
{
    gpio_v2_line_values values {};
    values.bits = value ? 1 : 0;
    values.mask = 1;
    if (::ioctl(m_line, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) < 0) {
        *error = QStringLiteral("cannot set the line: ") + systemError();
        return false;
    }
    return true;
}
