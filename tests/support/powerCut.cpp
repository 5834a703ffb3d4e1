/*
 * Forwards file calls to the kernel while modelling which bytes and names would survive a power
 * cut. Content belongs to numbered nodes and names point at them: m_current follows the real
 * files, m_durable holds the names already synced, and m_pending queues the changes between the
 * two. A file sync updates a node's content, a folder sync moves queued changes into m_durable,
 * and images() combines both into possible outcomes. everyCut() replays a scenario with the cut
 * one step later each time and has the outcomes checked.
 */
#include "powerCut.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

powerCut::powerCut(const QString &root) : m_root(QDir(root).absolutePath())
{
    QDirIterator files(m_root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const int node = newNode(contentOf(path));
        m_current.insert(path, node);
        m_durable.insert(path, node);
    }
    fileSystem::replace(this);
}

powerCut::~powerCut()
{
    fileSystem::replace(nullptr);
}

// Counts from 1 and keeps counting after the cut. With m_cutAt at 3, steps 1 and 2 pass, step 3
// gives its name to m_cutStep and fails, and later ones fail without changing that name. Callers
// ask before touching the real file, so a refused step leaves no trace on it.
bool powerCut::step(const QString &what)
{
    ++m_steps;
    if (m_cutAt > 0 && m_steps >= m_cutAt) {
        if (!m_off)
            m_cutStep = what;
        m_off = true;
        errno = EIO;
        return false;
    }
    return true;
}

bool powerCut::below(const QString &path) const
{
    // The slash keeps a sibling out: with root /tmp/a, /tmp/ab/x is not below it, and neither is
    // the root itself.
    return path.startsWith(m_root + QLatin1Char('/'));
}

QString powerCut::absolute(const char *path) const
{
    return QFileInfo(QFile::decodeName(path)).absoluteFilePath();
}

int powerCut::newNode(const QByteArray &synced)
{
    m_synced.append(synced);
    return m_synced.size() - 1;
}

// Reads through the descriptor's /proc entry, which works whatever the file is now called and
// leaves the descriptor's own offset alone. Descriptors without a node are ignored.
void powerCut::syncNode(int fd)
{
    if (m_fdNode.contains(fd))
        m_synced[m_fdNode.value(fd)] = contentOf(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

void powerCut::apply(const change &c, QHash<QString, int> *names)
{
    switch (c.what) {
    case change::create:
    case change::link:
        names->insert(c.to, c.node);
        break;
    case change::rename:
        names->remove(c.from);
        names->insert(c.to, c.node);
        break;
    case change::unlink:
        names->remove(c.to);
        break;
    }
}

QByteArray powerCut::currentContent(int node) const
{
    for (auto it = m_current.cbegin(); it != m_current.cend(); ++it) {
        if (it.value() == node)
            return contentOf(it.key());
    }
    return m_synced.at(node);
}

int powerCut::open(const char *path, int flags, mode_t mode)
{
    const QString name = absolute(path);
    const bool modelled = below(name) && !(flags & O_DIRECTORY);
    // Only a name new to m_current counts as a step; opening an existing file is free until the
    // power is off.
    const bool creating = modelled && (flags & O_CREAT) && !m_current.contains(name);
    if (creating && !step(QStringLiteral("create ") + name))
        return -1;
    if (m_off && modelled) {
        errno = EIO;
        return -1;
    }
    const int fd = ::open(path, flags, mode);
    if (fd < 0)
        return fd;
    if (flags & O_DIRECTORY) {
        m_fdFolder.insert(fd, QDir(name).absolutePath());
    } else if (modelled) {
        if (!m_current.contains(name)) {
            // The new file has no synced content yet, so if only its name survives it comes back
            // empty.
            const int node = newNode(QByteArray());
            m_current.insert(name, node);
            m_pending.append({ change::create, QString(), name, node });
        }
        m_fdNode.insert(fd, m_current.value(name));
    }
    return fd;
}

int powerCut::createTemporary(char *pattern)
{
    if (!step(QStringLiteral("create ") + QFile::decodeName(pattern)))
        return -1;
    const int fd = ::mkostemp(pattern, O_CLOEXEC);
    if (fd < 0)
        return fd;
    const QString name = absolute(pattern);
    if (below(name)) {
        const int node = newNode(QByteArray());
        m_current.insert(name, node);
        m_pending.append({ change::create, QString(), name, node });
        m_fdNode.insert(fd, node);
    }
    return fd;
}

ssize_t powerCut::write(int fd, const void *data, size_t size)
{
    if (m_fdNode.contains(fd) && !step(QStringLiteral("write %1 bytes").arg(size)))
        return -1;
    return ::write(fd, data, size);
}

int powerCut::fsync(int fd)
{
    const bool folder = m_fdFolder.contains(fd);
    if ((folder || m_fdNode.contains(fd))
        && !step(folder ? QStringLiteral("fsync folder ") + m_fdFolder.value(fd) : QStringLiteral("fsync")))
        return -1;
    const int result = ::fsync(fd);
    if (result != 0)
        return result;
    if (folder) {
        // The folder's names reach the medium in the order they changed.
        const QString path = m_fdFolder.value(fd);
        // Only changes whose new name lies in this folder are settled; others wait for their own
        // folder's sync. After a removal the next entry slides into position i, so i stays put.
        for (int i = 0; i < m_pending.size();) {
            if (folderOf(m_pending.at(i).to) == path) {
                apply(m_pending.at(i), &m_durable);
                m_pending.removeAt(i);
            } else {
                ++i;
            }
        }
    } else {
        syncNode(fd);
    }
    return result;
}

int powerCut::fdatasync(int fd)
{
    if (m_fdNode.contains(fd) && !step(QStringLiteral("fdatasync")))
        return -1;
    const int result = ::fdatasync(fd);
    if (result == 0)
        syncNode(fd);
    return result;
}

int powerCut::ftruncate(int fd, off_t length)
{
    if (m_fdNode.contains(fd) && !step(QStringLiteral("truncate to %1").arg(length)))
        return -1;
    return ::ftruncate(fd, length);
}

int powerCut::truncate(const char *path, off_t length)
{
    if (below(absolute(path)) && !step(QStringLiteral("truncate %1 to %2").arg(absolute(path)).arg(length)))
        return -1;
    return ::truncate(path, length);
}

int powerCut::fchmod(int fd, mode_t mode)
{
    // No step is counted because an image holds names and content, not permissions.
    return ::fchmod(fd, mode);
}

int powerCut::close(int fd)
{
    // The kernel hands out closed numbers again, so an old entry would tie the next file to the
    // wrong node.
    m_fdNode.remove(fd);
    m_fdFolder.remove(fd);
    return ::close(fd);
}

int powerCut::rename(const char *from, const char *to)
{
    const QString a = absolute(from);
    const QString b = absolute(to);
    if (below(b) && !step(QStringLiteral("rename %1 %2").arg(a, b)))
        return -1;
    const int result = ::rename(from, to);
    if (result == 0 && below(b) && m_current.contains(a)) {
        // The node moves with its unsynced state: a new file written but not synced before its
        // rename appears empty under the new name in the images that keep only synced content.
        const int node = m_current.take(a);
        m_current.insert(b, node);
        m_pending.append({ change::rename, a, b, node });
    }
    return result;
}

int powerCut::link(const char *from, const char *to)
{
    const QString a = absolute(from);
    const QString b = absolute(to);
    if (below(b) && !step(QStringLiteral("link %1 %2").arg(a, b)))
        return -1;
    const int result = ::link(from, to);
    if (result == 0 && below(b) && m_current.contains(a)) {
        // Both names share one node, so a sync through either counts for both.
        m_current.insert(b, m_current.value(a));
        m_pending.append({ change::link, a, b, m_current.value(a) });
    }
    return result;
}

int powerCut::unlink(const char *path)
{
    const QString name = absolute(path);
    if (below(name) && !step(QStringLiteral("unlink ") + name))
        return -1;
    const int result = ::unlink(path);
    // No node is needed to drop a name, hence -1; the content stays in m_synced because m_durable
    // may still point at it until the folder is synced.
    if (result == 0 && m_current.remove(name) > 0)
        m_pending.append({ change::unlink, QString(), name, -1 });
    return result;
}

// Two queued changes give five images: as synced, after the first, after both, both with torn
// tails, and the real files.
QList<powerCut::image> powerCut::images() const
{
    const auto files = [this](const QHash<QString, int> &names, bool tornTails) {
        QMap<QString, QByteArray> out;
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            QByteArray content = m_synced.at(it.value());
            if (tornTails) {
                const QByteArray now = currentContent(it.value());
                // Only a pure append is torn. With 4 bytes synced and 10 written, 4 + 6 / 2 = 7
                // remain; a rewritten or shortened file keeps its synced content.
                if (now.size() > content.size() && now.startsWith(content))
                    content = now.left(content.size() + (now.size() - content.size()) / 2);
            }
            out.insert(it.key().mid(m_root.size() + 1), content);
        }
        return out;
    };
    QList<image> out;
    QHash<QString, int> names = m_durable;
    out.append({ QStringLiteral("as synced"), files(names, false) });
    for (int k = 0; k < m_pending.size(); ++k) {
        apply(m_pending.at(k), &names);
        out.append({ QStringLiteral("as synced, then %1 of %2 later name changes").arg(k + 1).arg(m_pending.size()),
            files(names, false) });
    }
    out.append({ QStringLiteral("every name change, torn unsynced tails"), files(names, true) });
    QMap<QString, QByteArray> asWritten;
    QDirIterator real(m_root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (real.hasNext()) {
        const QString path = real.next();
        asWritten.insert(path.mid(m_root.size() + 1), contentOf(path));
    }
    out.append({ QStringLiteral("as written, nothing lost"), asWritten });
    return out;
}

void powerCut::materialise(const image &picture, const QString &folder)
{
    // Emptied first, or files from the previous image would show up in this one.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (auto it = picture.files.cbegin(); it != picture.files.cend(); ++it) {
        const QString path = QDir(folder).filePath(it.key());
        QDir().mkpath(folderOf(path));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(it.value());
    }
}

void powerCut::everyCut(const QString &folder, const QString &imageFolder,
    const std::function<void(const QString &folder)> &prepare,
    const std::function<void(const std::function<void()> &reached)> &scenario,
    const std::function<void(int reached)> &check)
{
    const auto fresh = [&]() {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        prepare(folder);
    };
    fresh();
    QList<int> checkpoints; // steps taken when each was reached
    int total = 0;
    {
        powerCut uncut(folder);
        scenario([&]() { checkpoints.append(uncut.steps()); });
        total = uncut.steps();
    }
    // Beyond the last step too: the power fails after everything is done.
    for (int cut = 1; cut <= total + 1; ++cut) {
        fresh();
        QList<image> pictures;
        QString where;
        {
            // The block ends the model before the images are checked, so the check's own file
            // calls are neither counted nor cut.
            powerCut run(folder);
            // With 7 steps the cuts run from 1 to 8, and 8 is not reached, which leaves cutAt()
            // empty.
            run.cutBefore(cut);
            scenario([]() { });
            pictures = run.images();
            where = run.cutAt().isEmpty() ? QStringLiteral("after the last step") : run.cutAt();
        }
        int reached = 0;
        // Checkpoints at steps 2 and 5 give 1 for cut 5, since step 5 then did not complete, and 2
        // for cut 6.
        while (reached < checkpoints.size() && checkpoints.at(reached) < cut)
            ++reached;
        for (const image &picture : qAsConst(pictures)) {
            materialise(picture, imageFolder);
            check(reached);
            // A failed QVERIFY only returns from the callback, so the failure has to be asked for
            // here.
            if (QTest::currentTestFailed()) {
                qWarning("power cut before step %d of %d (%s), %d checkpoints reached; the medium %s: %s", cut, total,
                    qPrintable(where), reached, qPrintable(picture.name),
                    qPrintable(QStringList(picture.files.keys()).join(QLatin1Char(' '))));
                return;
            }
        }
    }
}
