/*
 * Parses a snippet and keeps a shared handle on its document in a static list, so the returned
 * element still has its owner after the call.
 */
#include "xmlElement.h"

#include <QDomDocument>
#include <QList>

QDomElement xmlElement(const QString &xml)
{
    static QList<QDomDocument> kept;
    QDomDocument doc;
    doc.setContent(xml);
    kept.append(doc);
    return doc.documentElement();
}
