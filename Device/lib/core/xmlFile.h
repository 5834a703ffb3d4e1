#ifndef XMLFILE_H
#define XMLFILE_H

#include <QString>

class QDomDocument;

// Reading of the XML files an installer or the screen writes (config.xml, the
// control files): only regular files, of bounded size and bounded nesting, so
// that a wrong path or a damaged file is refused instead of hanging start-up,
// filling memory or overflowing the stack of the DOM parser.
namespace xmlFile
{

const qint64 configLimit = 4 * 1024 * 1024;
const qint64 controlFileLimit = 1024 * 1024;
// Far deeper than any configuration; far shallower than what exhausts a stack.
const int maxDepth = 64;

// Parses `path` into `doc`. On failure `message` is the line to log: "Could not
// open file." for a file that is missing or unreadable or a folder, "Could not read file: "
// and the reason for one that is refused, or the parser's "Parse error at line
// L, column C: ...".
bool load(const QString &path, qint64 maxBytes, QDomDocument *doc, QString *message);

// The same for bytes already read from `path`: the nesting check, then the DOM parser.
bool parse(const QByteArray &data, const QString &path, QDomDocument *doc, QString *message);

} // namespace xmlFile

#endif
