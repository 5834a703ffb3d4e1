/*
 * Turns a configuration element into a plain options value and supplies the notice shown for an
 * untrusted clock. Reading starts from the struct's defaults and overwrites only what a child
 * element names, so a key left out keeps its default.
 */
#include "scheduleOptions.h"

#include <QDomElement>
#include <QList>

#include "configReport.h"
#include "xmlConfig.h"

namespace
{

// Unknown text is reported against its element and leaves the mode as it was, so the caller's
// default stands. Blanks and capitals do not matter: " Frost " reads as frost.
void readUnsynced(const QDomElement &child, unsyncedMode *mode)
{
    const QString text = child.text().trimmed().toLower();
    if (text == QLatin1String("on"))
        *mode = unsyncedMode::on;
    else if (text == QLatin1String("frost"))
        *mode = unsyncedMode::frost;
    else if (text == QLatin1String("off"))
        *mode = unsyncedMode::off;
    else
        configReport::add(child, QStringLiteral("\"%1\" is not on, frost or off; on is used").arg(text));
}

} // namespace

scheduleOptions scheduleOptions::read(const QDomElement &element)
{
    // These names match the keys the loop below handles; a new option has to be added in both
    // places.
    configReport::declareKeys(element,
        { QStringLiteral("editor"), QStringLiteral("watch"), QStringLiteral("nextswitch"), QStringLiteral("unsynced"),
            QStringLiteral("modes") });
    scheduleOptions options;
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("editor"))
            options.editor = xmlConfig::toInt(child) != 0;
        else if (key == QLatin1String("watch"))
            options.watch = xmlConfig::toInt(child) != 0;
        else if (key == QLatin1String("nextswitch"))
            options.nextSwitch = xmlConfig::toInt(child) != 0;
        else if (key == QLatin1String("modes"))
            options.modes = xmlConfig::toInt(child) != 0;
        else if (key == QLatin1String("unsynced"))
            readUnsynced(child, &options.unsynced);
    }
    return options;
}

QString scheduleOptions::unsyncedNotice(unsyncedMode mode)
{
    // The on case breaks out to the return below the switch, which also gives a value for anything
    // the cases do not name.
    switch (mode) {
    case unsyncedMode::frost:
        return QStringLiteral("Clock not set: programmes held off, frost protection only");
    case unsyncedMode::off:
        return QStringLiteral("Clock not set: programmes, Boost and Advance held off");
    case unsyncedMode::on:
        break;
    }
    return QStringLiteral("Clock not set: programmes may run at wrong times");
}
