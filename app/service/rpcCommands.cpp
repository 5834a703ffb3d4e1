#include "rpcCommands.h"

#include <QJsonDocument>

#include "debugComponent.h"
#include "userCommands.h"

rpcCommands::rpcCommands(userCommands *commands, debugComponent *debug, QObject *parent)
    : QObject(parent), m_commands(commands), m_debug(debug)
{
}

void rpcCommands::call(int id, const QString &method, const QJsonValue &params)
{
    const QString problem = carryOut(method, params.toObject());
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
    if (method == QLatin1String("boost") || method == QLatin1String("advance")) {
        const QString service = params.value(QStringLiteral("service")).toString();
        const bool taken = method == QLatin1String("boost") ? m_commands->boost(service) : m_commands->advance(service);
        return taken ? QString() : QStringLiteral("%1 needs \"service\": \"heating\" or \"water\"").arg(method);
    }
    if (method == QLatin1String("override")) {
        const QJsonValue on = params.value(QStringLiteral("on"));
        if (!on.isBool())
            return QStringLiteral("override needs \"on\": true or false");
        m_commands->setOverride(on.toBool());
        return QString();
    }
    return QStringLiteral("unknown method \"%1\"").arg(method);
}
