#include "i2cTransport.h"

#include <QFile>

#include <sys/stat.h>

#include "i2cDevTransport.h"
#include "i2cSocketTransport.h"

i2cTransport::~i2cTransport() = default;

std::unique_ptr<i2cTransport> i2cTransport::create(const QString &device)
{
    struct stat info {
    };
    if (!device.isEmpty() && ::stat(QFile::encodeName(device).constData(), &info) == 0 && S_ISSOCK(info.st_mode))
        return std::make_unique<i2cSocketTransport>();
    return std::make_unique<i2cDevTransport>();
}
