/*
 * Finds the descriptors opened between two moments by comparing listings of /proc/self/fd, and
 * sets FD_CLOEXEC on the new ones. A caller takes openDescriptors() before a library call and
 * hands that list to markOpenedSince() after it.
 */
#include "closeOnExec.h"

#include <QDir>

#include <algorithm>

#include <fcntl.h>

QList<int> closeOnExec::openDescriptors()
{
    QList<int> open;
    const QStringList names
        = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : names) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        // The listing's own descriptor is gone by now; fcntl tells.
        if (ok && fd > 2 && ::fcntl(fd, F_GETFD) >= 0)
            open.append(fd);
    }
    std::sort(open.begin(), open.end());
    return open;
}

int closeOnExec::markOpenedSince(const QList<int> &before)
{
    int marked = 0;
    for (const int fd : openDescriptors()) {
        // The binary search needs `before` in increasing order, as openDescriptors() returns it.
        if (std::binary_search(before.cbegin(), before.cend(), fd))
            continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC) && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0)
            ++marked;
    }
    return marked;
}
