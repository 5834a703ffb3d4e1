#include "scheduleOptions.h"

#include <QDomElement>
#include <QList>

#include "configReport.h"
#include "xmlConfig.h"

scheduleOptions scheduleOptions::read(const QDomElement &element)
{
    configReport::declareKeys(
        element, { QStringLiteral("editor"), QStringLiteral("watch"), QStringLiteral("nextswitch") });
    scheduleOptions options;
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        const bool on = xmlConfig::toInt(child) != 0;
        if (key == QLatin1String("editor"))
            options.editor = on;
        else if (key == QLatin1String("watch"))
            options.watch = on;
        else if (key == QLatin1String("nextswitch"))
            options.nextSwitch = on;
    }
    return options;
}
