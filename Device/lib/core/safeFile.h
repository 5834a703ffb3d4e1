#ifndef SAFEFILE_H
#define SAFEFILE_H

#include <QByteArray>
#include <QString>

// Files that must never be half written or read without bound: state kept across
// restarts, control files written back from the screen, configuration read at start.
namespace safeFile
{

enum backup { noBackup, keepBackup };
// Who may read a written file: household data (state, history, telemetry) stays
// with the controller's user; a control file in the configuration folder is for everyone.
enum access { ownerOnly, everyone };

// Replaces `path` with `data` so that a power cut at any moment leaves either the
// old or the new content: a temporary file in the same folder, fsync, rename over
// the old name, fsync of the folder. With keepBackup the previous file stays as
// `path` + ".bak". The new file is readable by its owner alone unless `readers` is
// everyone. On failure `error` (when given) says why and `path` is untouched.
bool write(const QString &path, const QByteArray &data, QString *error = nullptr, backup keep = noBackup,
    access readers = ownerOnly);

// Makes a rename or a new file in `folder` durable (fsync of the folder itself).
bool syncFolder(const QString &folder);

// Reads `path` whole when it is a regular file of at most `maxBytes`. Never blocks:
// a FIFO, a device or a folder is refused without reading it.
bool read(const QString &path, qint64 maxBytes, QByteArray *data, QString *error = nullptr);

} // namespace safeFile

#endif
