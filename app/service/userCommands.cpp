#include "userCommands.h"

#include "datastore.h"
#include "outsideCommand.h"
#include "timer.h"

namespace
{

const QString overrideKey = QStringLiteral("heatStatOverride");

QJsonObject serviceState(timer *t)
{
    return QJsonObject { { QStringLiteral("on"), t->isOn() }, { QStringLiteral("text"), t->operationText() } };
}

} // namespace

userCommands::userCommands(datastore *store, timer *water, timer *heat, QObject *parent)
    : QObject(parent), m_store(store), m_water(water), m_heat(heat)
{
}

timer *userCommands::service(const QString &name) const
{
    if (name == QLatin1String("heating"))
        return m_heat;
    if (name == QLatin1String("water"))
        return m_water;
    return nullptr;
}

bool userCommands::boost(const QString &name)
{
    timer *t = service(name);
    if (!t)
        return false;
    t->boost();
    Q_EMIT changed();
    return true;
}

bool userCommands::cancelBoost(const QString &name)
{
    timer *t = service(name);
    if (!t)
        return false;
    t->cancelBoost();
    Q_EMIT changed();
    return true;
}

bool userCommands::advance(const QString &name)
{
    timer *t = service(name);
    if (!t)
        return false;
    t->advance();
    Q_EMIT changed();
    return true;
}

void userCommands::setOverride(bool on)
{
    // Stored even when unchanged, so the key exists from the first moment.
    const bool changedNow = overrideOn() != on;
    m_store->store(overrideKey, on);
    if (changedNow)
        Q_EMIT changed();
}

void userCommands::carryOut(const outsideCommand &command)
{
    if (command.decoded != outsideCommand::valid)
        return;
    if (command.name == QLatin1String("boost"))
        boost(command.service);
    else if (command.name == QLatin1String("cancelboost"))
        cancelBoost(command.service);
    else if (command.name == QLatin1String("advance"))
        advance(command.service);
    else if (command.name == QLatin1String("override"))
        setOverride(command.on);
}

bool userCommands::overrideOn() const
{
    return m_store->query(overrideKey).toBool();
}

QJsonObject userCommands::state() const
{
    return QJsonObject { { QStringLiteral("heating"), serviceState(m_heat) },
        { QStringLiteral("water"), serviceState(m_water) }, { QStringLiteral("override"), overrideOn() } };
}
