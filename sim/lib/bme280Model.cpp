#include "bme280Model.h"

#include <QMutexLocker>

int bme280Model::write(const QByteArray &bytes)
{
    QMutexLocker locker(&pointerLock);
    int i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        pointer = static_cast<uint8_t>(bytes.at(i));
        regs.write(pointer, static_cast<uint8_t>(bytes.at(i + 1)));
    }
    // A register byte without a value selects the start of the next read.
    if (i < bytes.size())
        pointer = static_cast<uint8_t>(bytes.at(i));
    return bytes.size();
}

QByteArray bme280Model::read(int n)
{
    QMutexLocker locker(&pointerLock);
    const QByteArray bytes = regs.read(pointer, n);
    pointer = static_cast<uint8_t>(pointer + n);
    return bytes;
}
