#ifndef POWERCUT_H
#define POWERCUT_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

#include "fileSystem.h"

// A file system in front of the kernel's that knows what a power cut would leave.
// Every call goes through to the real files; beside them it keeps what has reached
// the medium below `root`: each file's content as of its last fsync, the names as
// of the last fsync of their folder, and the creations, renames, links and removals
// since, in order. Once the power is cut, the step it was cut before (a creation,
// write, sync, truncation, rename, link or removal) and every later one fails with EIO.
class powerCut : public fileSystem
{
public:
    // The files already below `root` count as on the medium. Serves every call
    // until it is destroyed.
    explicit powerCut(const QString &root);
    ~powerCut() override;
    powerCut(const powerCut &) = delete;
    powerCut &operator=(const powerCut &) = delete;

    // 0: never.
    void cutBefore(int step) { m_cutAt = step; }
    int steps() const { return m_steps; }
    // The step the power was cut before ("rename state.json.x1 state.json"), empty when not cut.
    QString cutAt() const { return m_cutStep; }

    struct image {
        QString name;
        QMap<QString, QByteArray> files; // path below the root, content
    };
    // What the medium may hold now: the names of the last folder syncs with none,
    // one, ... all of the later name changes applied in order, each file as last
    // synced (nothing unsynced kept); the files as they are (nothing lost); and all
    // name changes with half of each file's unsynced appended tail (a torn write).
    QList<image> images() const;
    // Replaces what is in `folder` with `picture`.
    static void materialise(const image &picture, const QString &folder);

    // Runs `scenario` on `folder` (filled by `prepare`) once to count its steps and
    // when it reaches each checkpoint (`reached()` after a step it knows completed);
    // then once for every step with the power cut before it, each time from the
    // prepared folder, and hands every image that cut may leave to `check`, placed in
    // `imageFolder`, with the number of checkpoints reached before the cut. Stops at
    // the first failed check, naming the step and the image.
    static void everyCut(const QString &folder, const QString &imageFolder,
        const std::function<void(const QString &folder)> &prepare,
        const std::function<void(const std::function<void()> &reached)> &scenario,
        const std::function<void(int reached)> &check);

    int open(const char *path, int flags, mode_t mode) override;
    int createTemporary(char *pattern) override;
    ssize_t write(int fd, const void *data, size_t size) override;
    int fsync(int fd) override;
    int fdatasync(int fd) override;
    int ftruncate(int fd, off_t length) override;
    int truncate(const char *path, off_t length) override;
    int fchmod(int fd, mode_t mode) override;
    int close(int fd) override;
    int rename(const char *from, const char *to) override;
    int link(const char *from, const char *to) override;
    int unlink(const char *path) override;

private:
    struct change {
        enum kind { create, rename, link, unlink } what;
        QString from;
        QString to;
        int node;
    };

    // Counts a step; false once the power is off.
    bool step(const QString &what);
    bool below(const QString &path) const;
    QString absolute(const char *path) const;
    int newNode(const QByteArray &synced);
    void syncNode(int fd);
    static void apply(const change &c, QHash<QString, int> *names);
    QByteArray currentContent(int node) const;

    QString m_root;
    QList<QByteArray> m_synced; // per node
    QHash<QString, int> m_current;
    QHash<QString, int> m_durable;
    QList<change> m_pending;
    QHash<int, int> m_fdNode;
    QHash<int, QString> m_fdFolder;
    int m_steps = 0;
    int m_cutAt = 0;
    bool m_off = false;
    QString m_cutStep;
};

#endif
