/*
 * Replaces files in one step and reads them under a size limit. write() works through
 * fileSystem::current(): it fills and syncs a temporary file, links the old file as a backup if
 * asked, renames the new one into place and ends with syncFolder(). The order matters, since the
 * name may change only once the content is synced. read() calls the system directly and checks the
 * opened descriptor before it takes any bytes.
 */
#include "safeFile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileSystem.h"

namespace
{

QString systemError(const QString &what, const QString &path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

namespace safeFile
{

bool syncFolder(const QString &folder)
{
    fileSystem &fs = fileSystem::current();
    const int fd = fs.open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool synced = fs.fsync(fd) == 0;
    fs.close(fd);
    return synced;
}

bool write(const QString &path, const QByteArray &data, QString *error, backup keep, access readers)
{
    fileSystem &fs = fileSystem::current();
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // The temporary file sits in the target's own folder because rename() cannot cross file
    // systems. createTemporary() fills in the XXXXXX in place, so tmpName holds the real name
    // afterwards.
    QByteArray tmpName = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = fs.createTemporary(tmpName.data());
    if (fd < 0) {
        setError(error, systemError(QStringLiteral("Cannot create a temporary file in"), folder));
        return false;
    }
    const QString tmpPath = QFile::decodeName(tmpName);
    // mkostemp makes the file its owner's alone (0600); a file for everyone is opened to 0644.
    const bool written = fs.writeAll(fd, data.constData(), size_t(data.size()))
        && (readers == ownerOnly || fs.fchmod(fd, 0644) == 0) && fs.fsync(fd) == 0;
    // close() may change errno, so the cause of a failed write is kept for the message below.
    const int savedErrno = errno;
    fs.close(fd);
    if (!written) {
        errno = savedErrno;
        setError(error, systemError(QStringLiteral("Cannot write"), tmpPath));
        fs.unlink(tmpName.constData());
        return false;
    }

    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // A first write has nothing to back up and goes straight to the rename.
    if (keep == keepBackup && info.exists()) {
        // A hard link keeps the old content under a temporary name without a moment
        // at which `path` is missing; renamed over the backup, there is no moment
        // without a backup either.
        const QByteArray backupName = target + ".bak";
        const QByteArray linkName = tmpName + ".bak";
        if (fs.link(target.constData(), linkName.constData()) != 0
            || fs.rename(linkName.constData(), backupName.constData()) != 0) {
            setError(error, systemError(QStringLiteral("Cannot keep a backup of"), path));
            fs.unlink(linkName.constData());
            fs.unlink(tmpName.constData());
            return false;
        }
    }
    if (fs.rename(tmpName.constData(), target.constData()) != 0) {
        setError(error, systemError(QStringLiteral("Cannot replace"), path));
        fs.unlink(tmpName.constData());
        return false;
    }
    if (!syncFolder(folder)) {
        setError(error, systemError(QStringLiteral("Cannot sync the folder"), folder));
        return false;
    }
    return true;
}

bool read(const QString &path, qint64 maxBytes, QByteArray *data, QString *error)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setError(error, systemError(QStringLiteral("Cannot open"), path));
        return false;
    }
    struct stat st;
    // The check is made on the open descriptor, so it holds for the very file that is read, even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, QStringLiteral("%1 is not a regular file").arg(path));
        return false;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        setError(error, QStringLiteral("%1 is larger than %2 bytes").arg(path, QString::number(maxBytes)));
        return false;
    }
    // Collected apart from `*data`, which is assigned only after end of file; a failed read leaves
    // the caller's bytes as they were.
    QByteArray content;
    char buffer[65536];
    // Takes up to 65536 bytes a pass. With a limit of 100000, a full first chunk and then 34464
    // bytes are accepted, while 34465 are refused.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read before any byte arrived is no failure, so the read is
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The message is built before close(), which could overwrite errno.
            setError(error, systemError(QStringLiteral("Cannot read"), path));
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        // The file may grow while it is read; the limit holds for what is read too.
        if (content.size() + n > maxBytes) {
            ::close(fd);
            setError(error, QStringLiteral("%1 is larger than %2 bytes").arg(path, QString::number(maxBytes)));
            return false;
        }
        content.append(buffer, static_cast<int>(n));
    }
    ::close(fd);
    *data = content;
    return true;
}

} // namespace safeFile
