#include "xmlConfig.h"

#include <QList>

namespace xmlConfig
{

QString tag(const QDomElement &e)
{
    return e.tagName().toLower();
}

int toInt(const QDomElement &e)
{
    return e.text().toInt();
}

int toPositiveInt(const QDomElement &e, int fallback)
{
    const int value = toInt(e);
    return value > 0 ? value : fallback;
}

QList<QDomElement> children(const QDomElement &parent)
{
    QList<QDomElement> list;
    for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        list.append(c);
    return list;
}

} // namespace xmlConfig
