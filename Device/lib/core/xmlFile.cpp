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

// The line at which `data` nests deeper than maxDepth; 0 when it does not.
// The stream reader keeps no stack of its own, so this pass is safe at any depth.
qint64 tooDeepAt(const QByteArray &data)
{
    QXmlStreamReader reader(data);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > maxDepth)
            return reader.lineNumber();
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    // A malformed document within the limit is left to the DOM parser to report.
    return 0;
}

} // namespace

bool load(const QString &path, qint64 maxBytes, QDomDocument *doc, QString *message)
{
    const QFileInfo info(path);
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
    const qint64 line = tooDeepAt(data);
    if (line > 0) {
        *message = QStringLiteral("Could not read file: %1 nests elements deeper than %2 at line %3")
                       .arg(path)
                       .arg(maxDepth)
                       .arg(line);
        configReport::addInFile(path, int(line), 0, QStringLiteral("elements nest deeper than %1").arg(maxDepth));
        return false;
    }
    int errorLine = 0;
    int errorColumn = 0;
    if (!doc->setContent(data, true, &error, &errorLine, &errorColumn)) {
        *message = QStringLiteral("Parse error at line %1, column %2: %3").arg(errorLine).arg(errorColumn).arg(error);
        configReport::addInFile(path, errorLine, errorColumn, QStringLiteral("parse error: ") + error);
        return false;
    }
    configReport::registerDocument(*doc, path);
    return true;
}

} // namespace xmlFile
