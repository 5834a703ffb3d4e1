#include "xmlConfig.h"

#include "configReport.h"

#include <QList>

namespace xmlConfig
{

QString tag(const QDomElement &e)
{
    return e.tagName().toLower();
}

int toInt(const QDomElement &e)
{
    bool ok = false;
    const int value = e.text().toInt(&ok);
    if (!ok)
        configReport::add(e, QStringLiteral("\"%1\" is not a number; it reads as 0").arg(e.text()));
    return value;
}

int toPositiveInt(const QDomElement &e, int fallback)
{
    const int value = toInt(e);
    if (value > 0)
        return value;
    configReport::add(e, QStringLiteral("\"%1\" is not a positive number; %2 is used").arg(e.text()).arg(fallback));
    return fallback;
}

int toPort(const QDomElement &e, zeroPort zero)
{
    bool ok = false;
    const int value = e.text().trimmed().toInt(&ok);
    const int lowest = zero == zeroPort::anyFreePort ? 0 : 1;
    if (ok && value >= lowest && value <= 65535)
        return value;
    configReport::add(e, QStringLiteral("Port \"%1\" is not in %2..65535").arg(e.text()).arg(lowest));
    return -1;
}

QList<QDomElement> children(const QDomElement &parent)
{
    QList<QDomElement> list;
    for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        list.append(c);
    return list;
}

} // namespace xmlConfig
