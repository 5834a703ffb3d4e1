#include "xmlFile.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QXmlStreamReader>

#include "configReport.h"
#include "safeFile.h"

namespace xmlFile
{

namespace
{

// What the stream pass found wrong with a document; `line` 0 when nothing.
struct refusal {
    qint64 line = 0;
    qint64 column = 0;
    QString reason;
    bool tooDeep = false;
};

// A pass over the whole document before the DOM parser sees it. The stream reader
// keeps no stack of its own, so it is safe at any depth; the DOM parser recurses
// once per level and must never meet what this pass did not see to its end. So a
// document this pass cannot read is refused, whatever the DOM parser would say.
refusal check(const QByteArray &data)
{
    QXmlStreamReader reader(data);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > maxDepth)
            return { reader.lineNumber(), reader.columnNumber(), QString(), true };
        if (token == QXmlStreamReader::EndElement)
            --depth;
        // Its entities would expand into elements this pass does not count.
        if (token == QXmlStreamReader::DTD)
            return { reader.lineNumber(), reader.columnNumber(),
                QStringLiteral("document type declarations are not accepted"), false };
    }
    if (reader.hasError())
        return { qMax<qint64>(reader.lineNumber(), 1), reader.columnNumber(), reader.errorString(), false };
    return {};
}

} // namespace

bool load(const QString &path, qint64 maxBytes, QDomDocument *doc, QString *message)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isDir() && !info.isReadable()) {
        // config.xml may hold a token and is the group's alone: say whose it is.
        *message = QStringLiteral("Could not open file: permission denied.");
        configReport::addUnreadable(path,
            QStringLiteral("permission denied (owner %1, group %2: run as root or as a member of %2)")
                .arg(info.owner(), info.group()));
        return false;
    }
    if (!info.exists() || !info.isReadable() || info.isDir()) {
        *message = QStringLiteral("Could not open file.");
        configReport::addUnreadable(path, QStringLiteral("could not open file"));
        return false;
    }
    QByteArray data;
    QString error;
    if (!safeFile::read(path, maxBytes, &data, &error)) {
        *message = QStringLiteral("Could not read file: ") + error;
        configReport::addUnreadable(path, error);
        return false;
    }
    return parse(data, path, doc, message);
}

bool parse(const QByteArray &data, const QString &path, QDomDocument *doc, QString *message)
{
    const refusal refused = check(data);
    if (refused.tooDeep) {
        *message = QStringLiteral("Could not read file: %1 nests elements deeper than %2 at line %3")
                       .arg(path, QString::number(maxDepth), QString::number(refused.line));
        configReport::addInFile(
            path, int(refused.line), 0, QStringLiteral("elements nest deeper than %1").arg(maxDepth));
        return false;
    }
    if (refused.line > 0) {
        *message = QStringLiteral("Parse error at line %1, column %2: %3")
                       .arg(QString::number(refused.line), QString::number(refused.column), refused.reason);
        configReport::addInFile(
            path, int(refused.line), int(refused.column), QStringLiteral("parse error: ") + refused.reason);
        return false;
    }
    QString error;
    int errorLine = 0;
    int errorColumn = 0;
    if (!doc->setContent(data, true, &error, &errorLine, &errorColumn)) {
        *message = QStringLiteral("Parse error at line %1, column %2: %3")
                       .arg(QString::number(errorLine), QString::number(errorColumn), error);
        configReport::addInFile(path, errorLine, errorColumn, QStringLiteral("parse error: ") + error);
        return false;
    }
    configReport::registerDocument(*doc, path);
    return true;
}

} // namespace xmlFile
