/*
 * Turns a remote call into a command on userCommands and emits one answer for it. call() receives
 * the request and carryOut() decides: a null string from it leads to the current state, a text
 * goes back as the error.
 */
#include "rpcCommands.h"

#include <QJsonDocument>

#include "debugComponent.h"
#include "outsideCommand.h"
#include "userCommands.h"

rpcCommands::rpcCommands(userCommands *commands, debugComponent *debug, QObject *parent)
    : QObject(parent), m_commands(commands), m_debug(debug)
{
}

void rpcCommands::call(int id, const QString &method, const QJsonValue &params)
{
    const QString problem = carryOut(method, params.toObject());
    // Null and not merely empty is the mark of success, so a refusal must never be a null string.
    if (problem.isNull()) {
        Q_EMIT answered(id, m_commands->state());
        return;
    }
    m_debug->log(QStringLiteral("RPC call %1 refused: %2").arg(id).arg(problem), 0);
    Q_EMIT answered(id, QJsonObject { { QStringLiteral("error"), problem } });
}

QString rpcCommands::carryOut(const QString &method, const QJsonObject &params)
{
    if (method == QLatin1String("getState"))
        return QString();
    const outsideCommand command = outsideCommand::fromJson(method, params);
    // Without modes the installation knows no such method.
    const bool known = method != QLatin1String("mode") || m_commands->modesEnabled();
    // Tested before the parameters, so "mode" with modes switched off is refused as unknown even
    // when it decodes well.
    if (command.decoded == outsideCommand::unknownCommand || !known)
        return QStringLiteral("unknown method \"%1\"").arg(method);
    if (command.decoded == outsideCommand::valid)
        return m_commands->carryOut(command);
    // From here on the method is known but its parameters did not decode.
    if (method == QLatin1String("override"))
        return QStringLiteral("override needs \"on\": true or false");
    if (method == QLatin1String("mode"))
        return QStringLiteral("mode needs \"service\": \"heating\" or \"water\", \"mode\": a text and, for a "
                              "holiday, \"until\": a text");
    return QStringLiteral("%1 needs \"service\": \"heating\" or \"water\"").arg(method);
}
