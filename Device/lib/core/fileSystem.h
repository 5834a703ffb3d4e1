#ifndef FILESYSTEM_H
#define FILESYSTEM_H

#include <sys/types.h>

// The system calls through which files that must survive a power cut are
// written: the state files, the history, a saved programme and the telemetry
// spool. On the board they are the kernel's. A test may put its own in front,
// to see what each step leaves on the medium if the power fails just there.
class fileSystem
{
public:
    virtual ~fileSystem();

    virtual int open(const char *path, int flags, mode_t mode);
    // mkostemp(3) with O_CLOEXEC: creates a file from `pattern`, which ends in "XXXXXX".
    virtual int createTemporary(char *pattern);
    virtual ssize_t write(int fd, const void *data, size_t size);
    virtual int fsync(int fd);
    virtual int fdatasync(int fd);
    virtual int ftruncate(int fd, off_t length);
    virtual int truncate(const char *path, off_t length);
    virtual int fchmod(int fd, mode_t mode);
    virtual int close(int fd);
    virtual int rename(const char *from, const char *to);
    virtual int link(const char *from, const char *to);
    virtual int unlink(const char *path);

    // All of `size` bytes through write(), again after an interrupted call;
    // false when a call fails or writes nothing, with errno saying why.
    bool writeAll(int fd, const void *data, size_t size);

    // The calls in use: the kernel's unless a test has put others in front.
    static fileSystem &current();
    // The kernel's calls whatever a test has put in front: for files that need
    // not survive a power cut, which a test's medium does not model.
    static fileSystem &kernel();
    // Serves every call from now on through `replacement`; nullptr goes back to the
    // kernel's. Not for the running controller: only a test changes it, before it starts.
    static void replace(fileSystem *replacement);
};

#endif
