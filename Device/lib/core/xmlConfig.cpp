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

int toPort(const QDomElement &e, zeroPort zero)
{
    bool ok = false;
    const int value = e.text().trimmed().toInt(&ok);
    const int lowest = zero == zeroPort::anyFreePort ? 0 : 1;
    return ok && value >= lowest && value <= 65535 ? value : -1;
}

QList<QDomElement> children(const QDomElement &parent)
{
    QList<QDomElement> list;
    for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        list.append(c);
    return list;
}

} // namespace xmlConfig
