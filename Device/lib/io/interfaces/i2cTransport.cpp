/*
 * Picks the transport for a device path and supplies the fallback batch, which runs register
 * transfers one by one through the virtual write() and writeRead().
 */
#include "i2cTransport.h"

#include <QFile>
#include <QVarLengthArray>

#include <cstring>

#include <sys/stat.h>

#include "i2cDevTransport.h"
#include "i2cRegisterTransfer.h"
#include "i2cSocketTransport.h"

i2cTransport::~i2cTransport() = default;

std::unique_ptr<i2cTransport> i2cTransport::create(const QString &device)
{
    struct stat info {};
    if (!device.isEmpty() && ::stat(QFile::encodeName(device).constData(), &info) == 0 && S_ISSOCK(info.st_mode))
        return std::make_unique<i2cSocketTransport>();
    return std::make_unique<i2cDevTransport>();
}

int i2cTransport::transferBatch(int fd, i2cRegisterTransfer *transfers, int count)
{
    for (int i = 0; i < count; ++i) {
        i2cRegisterTransfer &t = transfers[i];
        if (t.read) {
            t.result = writeRead(fd, &t.reg, 1, t.data, t.size);
        } else {
            QVarLengthArray<unsigned char, 64> bytes(static_cast<int>(t.size + 1));
            // Register byte and data go out in one write: 2 data bytes make a 3-byte buffer, and
            // succeeded() then expects 3.
            bytes[0] = t.reg;
            if (t.size > 0)
                std::memcpy(bytes.data() + 1, t.data, t.size);
            t.result = write(fd, bytes.constData(), t.size + 1);
        }
        // A failure at index 2 returns 3 and leaves later results untouched. One at the last index
        // returns count, as full success does, so callers must check that result too.
        if (!t.succeeded())
            return i + 1;
    }
    return count;
}
