/*
 * Carries register transfers over a Linux i2c-dev descriptor, as one combined request where the
 * adapter supports it and as separate writes and reads otherwise. open() asks the adapter for its
 * abilities and forgets the address; setSlaveAddress() must then succeed before a combined
 * transfer, because each message carries the address kept there. transferBatch() packs many
 * transfers into one request and turns to the base class when that is impossible or fails. The
 * object holds the state of one open device, so it serves one descriptor at a time.
 */
#include "i2cDevTransport.h"

#include <QFile>
#include <QVarLengthArray>

#include <cstring>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "i2cRegisterTransfer.h"

int i2cDevTransport::open(const QString &device)
{
    if (device.isEmpty())
        return -1;
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_CLOEXEC);
    unsigned long functions = 0;
    // A failed query counts as no combined transfer, which leaves the plain write and read.
    combined = fd >= 0 && ::ioctl(fd, I2C_FUNCS, &functions) == 0 && (functions & I2C_FUNC_I2C) != 0;
    slaveAddress = -1;
    return fd;
}

int i2cDevTransport::setSlaveAddress(int fd, int address)
{
    const int result = ::ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(address));
    // After a refusal, -1 keeps the combined paths from addressing the previous device.
    slaveAddress = result < 0 ? -1 : address;
    return result;
}

ssize_t i2cDevTransport::write(int fd, const void *data, size_t size)
{
    return ::write(fd, data, size);
}

ssize_t i2cDevTransport::read(int fd, void *data, size_t size)
{
    return ::read(fd, data, size);
}

ssize_t i2cDevTransport::writeRead(int fd, const void *out, size_t outSize, void *in, size_t inSize)
{
    if (!combined) {
        if (write(fd, out, outSize) != static_cast<ssize_t>(outSize))
            return -1;
        return read(fd, in, inSize);
    }
    // A message length is 16 bits wide, so the cast below would cut a larger size.
    if (slaveAddress < 0 || outSize > 0xFFFF || inSize > 0xFFFF)
        return -1;
    i2c_msg messages[2] {};
    messages[0].addr = static_cast<__u16>(slaveAddress);
    messages[0].len = static_cast<__u16>(outSize);
    messages[0].buf = static_cast<__u8 *>(const_cast<void *>(out));
    messages[1].addr = static_cast<__u16>(slaveAddress);
    messages[1].flags = I2C_M_RD;
    messages[1].len = static_cast<__u16>(inSize);
    messages[1].buf = static_cast<__u8 *>(in);
    i2c_rdwr_ioctl_data transfer { messages, 2 };
    // The adapter either completes both messages or fails the whole transfer.
    return ::ioctl(fd, I2C_RDWR, &transfer) == 2 ? static_cast<ssize_t>(inSize) : -1;
}

int i2cDevTransport::transferBatch(int fd, i2cRegisterTransfer *transfers, int count)
{
    // A read takes two messages (register, then data), a write one.
    int messageCount = 0;
    size_t written = 0;
    // A read of 6 bytes and a write of 2 give 3 messages and a written count of 3, the register
    // byte plus 2 data bytes.
    for (int i = 0; i < count; ++i) {
        messageCount += transfers[i].read ? 2 : 1;
        written += transfers[i].read ? 0 : transfers[i].size + 1;
    }
    if (!combined || slaveAddress < 0 || count <= 0 || messageCount > I2C_RDWR_IOCTL_MAX_MSGS)
        return i2cTransport::transferBatch(fd, transfers, count);

    i2c_msg messages[I2C_RDWR_IOCTL_MAX_MSGS] {};
    // A write message carries its register byte and data in one buffer.
    QVarLengthArray<unsigned char, 128> writeBytes(static_cast<int>(written));
    int m = 0;
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        i2cRegisterTransfer &t = transfers[i];
        // The register byte must fit into the 16-bit length too: 0xFFFE + 1 is 0xFFFF.
        if (t.size > 0xFFFE)
            return i2cTransport::transferBatch(fd, transfers, count);
        messages[m].addr = static_cast<__u16>(slaveAddress);
        if (t.read) {
            messages[m].len = 1;
            messages[m].buf = &t.reg;
            ++m;
            messages[m].addr = static_cast<__u16>(slaveAddress);
            messages[m].flags = I2C_M_RD;
            messages[m].len = static_cast<__u16>(t.size);
            messages[m].buf = t.data;
        } else {
            writeBytes[static_cast<int>(at)] = t.reg;
            if (t.size > 0)
                std::memcpy(writeBytes.data() + at + 1, t.data, t.size);
            messages[m].len = static_cast<__u16>(t.size + 1);
            // The buffer was sized for the whole batch beforehand; growing it here could leave
            // earlier messages pointing at freed memory.
            messages[m].buf = writeBytes.data() + at;
            at += t.size + 1;
        }
        ++m;
    }
    i2c_rdwr_ioctl_data transfer { messages, static_cast<__u32>(messageCount) };
    if (::ioctl(fd, I2C_RDWR, &transfer) != messageCount)
        return i2cTransport::transferBatch(fd, transfers, count);
    for (int i = 0; i < count; ++i)
        transfers[i].result = static_cast<ssize_t>(transfers[i].read ? transfers[i].size : transfers[i].size + 1);
    return count;
}

void i2cDevTransport::close(int fd)
{
    ::close(fd);
}
