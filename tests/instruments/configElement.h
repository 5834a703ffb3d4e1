#ifndef CONFIGELEMENT_H
#define CONFIGELEMENT_H

#include <QDomDocument>
#include <QDomElement>
#include <QString>

// The document element of an XML snippet such as
// "<instrument type='x'><name>A</name></instrument>"; null when it does not parse.
inline QDomElement configElement(const QString &xml)
{
    QDomDocument doc;
    if (!doc.setContent(xml))
        return QDomElement();
    return doc.documentElement();
}

#endif
