#include "outsideCommand.h"

#include <QJsonValue>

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
    command.decoded = isServiceCommand(name) || name == QLatin1String("override") ? outsideCommand::badArgument
                                                                                  : outsideCommand::unknownCommand;
    return command;
}

} // namespace

outsideCommand outsideCommand::fromText(const QString &name, const QString &text)
{
    outsideCommand command = named(name);
    const QString argument = text.trimmed().toLower();
    if (isServiceCommand(name) && isService(argument)) {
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
    const QString service = params.value(QStringLiteral("service")).toString();
    const QJsonValue on = params.value(QStringLiteral("on"));
    if (isServiceCommand(name) && isService(service)) {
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
    return service;
}
