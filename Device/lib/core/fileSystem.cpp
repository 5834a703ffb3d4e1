#include "fileSystem.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

fileSystem *replaced = nullptr;

} // namespace

fileSystem::~fileSystem() = default;

int fileSystem::open(const char *path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int fileSystem::createTemporary(char *pattern)
{
    return ::mkostemp(pattern, O_CLOEXEC);
}

ssize_t fileSystem::write(int fd, const void *data, size_t size)
{
    return ::write(fd, data, size);
}

int fileSystem::fsync(int fd)
{
    return ::fsync(fd);
}

int fileSystem::fdatasync(int fd)
{
    return ::fdatasync(fd);
}

int fileSystem::ftruncate(int fd, off_t length)
{
    return ::ftruncate(fd, length);
}

int fileSystem::truncate(const char *path, off_t length)
{
    return ::truncate(path, length);
}

int fileSystem::fchmod(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}

int fileSystem::close(int fd)
{
    return ::close(fd);
}

int fileSystem::rename(const char *from, const char *to)
{
    return ::rename(from, to);
}

int fileSystem::link(const char *from, const char *to)
{
    return ::link(from, to);
}

int fileSystem::unlink(const char *path)
{
    return ::unlink(path);
}

fileSystem &fileSystem::current()
{
    static fileSystem kernel;
    return replaced ? *replaced : kernel;
}

void fileSystem::replace(fileSystem *replacement)
{
    replaced = replacement;
}
