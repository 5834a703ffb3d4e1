/*
 * Writes request files through a checked directory descriptor. writeFile() gets that descriptor
 * from openPrivateDirectory() and opens the file relative to it, so the directory that passed the
 * check is the one written to, even if its path changes meanwhile. A failed write returns false
 * with a reason in the caller's error string, while removeFile() goes by path and reports nothing.
 */
#include "uploadDirectory.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileSystem.h"

namespace uploadDirectory
{

namespace
{

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// An open descriptor of `dir` once it is known to be ours and private; -1 otherwise.
int openPrivateDirectory(const QString &dir, QString *error)
{
    const QByteArray path = QFile::encodeName(dir);
    // An existing name is accepted for now, whatever it belongs to: the open and fstat below
    // decide whether it can be used.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create %1: %2").arg(dir, systemError());
        return -1;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(dir, systemError());
        return -1;
    }
    struct stat st;
    // Asked of the open descriptor, not of the path, so the answer cannot concern another
    // directory. A single group or other bit refuses it: 0750 & 077 leaves 050, 0700 & 077 leaves
    // 0.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        *error = QStringLiteral("%1 is not a private directory of this user").arg(dir);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

QString defaultPath()
{
    const QString configured = qEnvironmentVariable("HESTAVAR_UPLOAD_DIR");
    if (!configured.isEmpty())
        return configured;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("hestavar"));
    return QStringLiteral("/tmp/hestavar-%1").arg(::geteuid());
}

bool writeFile(const QString &dir, const QString &name, const QByteArray &data, QString *error)
{
    const int dirFd = openPrivateDirectory(dir, error);
    if (dirFd < 0)
        return false;
    const int fd = ::openat(
        dirFd, QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dirFd);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(name, systemError());
        return false;
    }
    // A request file lives only until its upload and need not survive a power cut:
    // no test's medium stands in front of it.
    if (!fileSystem::kernel().writeAll(fd, data.constData(), size_t(data.size()))) {
        *error = QStringLiteral("cannot write %1: %2").arg(name, systemError());
        ::close(fd);
        return false;
    }
    // close() can be the first to report a write error, so success is told only after it.
    if (::close(fd) != 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(name, systemError());
        return false;
    }
    return true;
}

void removeFile(const QString &dir, const QString &name)
{
    QFile::remove(QDir(dir).filePath(name));
}

} // namespace uploadDirectory
