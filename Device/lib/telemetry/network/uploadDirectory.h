#ifndef UPLOADDIRECTORY_H
#define UPLOADDIRECTORY_H

#include <QByteArray>
#include <QString>

// The program's private directory for upload bodies and transfer settings.
// Files there carry request bodies and access tokens, so the directory must be
// ours alone (mode 0700) and no file is opened through a link.
namespace uploadDirectory
{

// $HESTAVAR_UPLOAD_DIR when set; otherwise "hestavar" under $XDG_RUNTIME_DIR;
// otherwise /tmp/hestavar-<uid>.
QString defaultPath();

// Creates `dir` (mode 0700) when missing, refuses it unless it is a real
// directory owned by us with no group or other access, then writes `data` to
// the file `name` in it (mode 0600, truncated, never through a link).
// On failure `error` gets the reason.
bool writeFile(const QString &dir, const QString &name, const QByteArray &data, QString *error);

// Removes the file `name` from `dir`, if it is there.
void removeFile(const QString &dir, const QString &name);

} // namespace uploadDirectory

#endif
