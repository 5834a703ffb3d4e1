/*
 * Forwards each virtual method to the matching system call, with mkostemp behind
 * createTemporary(). Callers get the object from current(), which returns the replacement if one
 * is set and otherwise the single kernel() instance. The leading :: matters, since a bare call
 * would find the method itself and recurse.
 */
#include "fileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Not owned: nothing here deletes it, so it must outlive its use.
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

bool fileSystem::writeAll(int fd, const void *data, size_t size)
{
    const char *next = static_cast<const char *>(data);
    while (size > 0) {
        // This is the virtual write(), so a replacement sees each piece. If 3 of 10 bytes are
        // taken, the next round offers the remaining 7.
        const ssize_t written = write(fd, next, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        // A zero return sets no errno, so EIO is supplied; trying again could loop forever.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        next += written;
        size -= size_t(written);
    }
    return true;
}

fileSystem &fileSystem::current()
{
    return replaced ? *replaced : kernel();
}

fileSystem &fileSystem::kernel()
{
    static fileSystem calls;
    return calls;
}

void fileSystem::replace(fileSystem *replacement)
{
    replaced = replacement;
}
