/*
 * Turns a command name with a text or JSON argument into an outsideCommand. Both decoders start
 * from named(), which sets the name and a failure status, and switch to valid only once the
 * argument fits, filling the fields on the same branch. The name is matched exactly, and a mode's
 * name and end are passed on unjudged.
 */
#include "outsideCommand.h"

#include <QJsonValue>
#include <QStringList>

namespace
{

bool isServiceCommand(const QString &name)
{
    return name == QLatin1String("boost") || name == QLatin1String("cancelboost") || name == QLatin1String("advance");
}

bool isService(const QString &service)
{
    return service == QLatin1String("heating") || service == QLatin1String("water");
}

outsideCommand named(const QString &name)
{
    outsideCommand command;
    command.name = name;
    const bool known = isServiceCommand(name) || name == QLatin1String("override") || name == QLatin1String("mode");
    // A known name starts as badArgument, so the decoders need no failure branch of their own.
    command.decoded = known ? outsideCommand::badArgument : outsideCommand::unknownCommand;
    return command;
}

} // namespace

outsideCommand outsideCommand::fromText(const QString &name, const QString &text)
{
    outsideCommand command = named(name);
    const QString argument = text.trimmed().toLower();
    if (name == QLatin1String("mode")) {
        // The end's "T" is upper case again; letter case means nothing elsewhere.
        const QStringList words = argument.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Only the word count and the service are checked: "water auto" is valid and leaves
        // `until` empty, while "heating" alone stays badArgument.
        if ((words.size() == 2 || words.size() == 3) && isService(words.at(0))) {
            command.service = words.at(0);
            command.mode = words.at(1);
            command.until = words.size() == 3 ? words.at(2).toUpper() : QString();
            command.decoded = valid;
        }
    } else if (isServiceCommand(name) && isService(argument)) {
        command.service = argument;
        command.decoded = valid;
    } else if (name == QLatin1String("override")
        && (argument == QLatin1String("on") || argument == QLatin1String("off"))) {
        command.on = argument == QLatin1String("on");
        command.decoded = valid;
    }
    return command;
}

outsideCommand outsideCommand::fromJson(const QString &name, const QJsonObject &params)
{
    outsideCommand command = named(name);
    // toString() gives an empty string for a missing or non-text value, which isService() refuses.
    // Unlike in the text form, "Heating" is refused too, as nothing lowers its case here.
    const QString service = params.value(QStringLiteral("service")).toString();
    const QJsonValue on = params.value(QStringLiteral("on"));
    const QJsonValue mode = params.value(QStringLiteral("mode"));
    const QJsonValue until = params.value(QStringLiteral("until"));
    if (name == QLatin1String("mode")) {
        // A number in `until` is refused here, since toString() would turn it into an empty string
        // and the end would be lost unnoticed.
        if (isService(service) && mode.isString() && (until.isUndefined() || until.isNull() || until.isString())) {
            command.service = service;
            command.mode = mode.toString();
            command.until = until.toString();
            command.decoded = valid;
        }
    } else if (isServiceCommand(name) && isService(service)) {
        command.service = service;
        command.decoded = valid;
    } else if (name == QLatin1String("override") && on.isBool()) {
        command.on = on.toBool();
        command.decoded = valid;
    }
    return command;
}

QString outsideCommand::argumentText() const
{
    if (name == QLatin1String("override"))
        return on ? QStringLiteral("on") : QStringLiteral("off");
    // Trimming drops the space that an empty `until` leaves behind, giving "water auto".
    if (name == QLatin1String("mode"))
        return QStringList { service, mode, until }.join(QLatin1Char(' ')).trimmed();
    return service;
}
