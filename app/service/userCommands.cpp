/*
 * Carries presses from the screen, from outside commands and from the restored state to the two
 * timers and the store. Methods that act on a service look up its timer by name, let the timer
 * accept or refuse, and announce accepted presses with changed(). Mode changes take a longer way:
 * the timer reports them through its own signal, and modeChanged() then publishes them and emits
 * changed(). The override has no timer behind it; its value lives in the store alone.
 */
#include "userCommands.h"

#include "datastore.h"
#include "outsideCommand.h"
#include "timer.h"

namespace
{

const QString overrideKey = QStringLiteral("heatStatOverride");
const QString untilExample = QStringLiteral("a local date and time such as 2027-01-04T18:00");

QJsonObject serviceState(timer *t, bool modes)
{
    QJsonObject state { { QStringLiteral("on"), t->isOn() }, { QStringLiteral("text"), t->operationText() } };
    if (modes) {
        const channelMode mode = t->mode();
        state.insert(QStringLiteral("mode"), mode.name());
        state.insert(QStringLiteral("until"), mode.untilText());
    }
    return state;
}

QString refused(const QString &what, const QString &why)
{
    return QStringLiteral("%1 refused: %2").arg(what, why);
}

} // namespace

userCommands::userCommands(datastore *store, timer *water, timer *heat, QObject *parent)
    : QObject(parent), m_store(store), m_water(water), m_heat(heat)
{
}

// The names match exactly, including case. The null for any other name is what callers turn into a
// refusal, so check it before use.
timer *userCommands::service(const QString &name) const
{
    if (name == QLatin1String("heating"))
        return m_heat;
    if (name == QLatin1String("water"))
        return m_water;
    return nullptr;
}

// changed() follows only an accepted Boost, so a refused press causes no write of the state file.
bool userCommands::boost(const QString &name, QString *refusal)
{
    timer *t = service(name);
    if (!t || !t->boost(refusal))
        return false;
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

bool userCommands::advance(const QString &name, QString *refusal)
{
    timer *t = service(name);
    if (!t || !t->advance(refusal))
        return false;
    Q_EMIT changed();
    return true;
}

void userCommands::enableModes()
{
    // A second call must stop here, as connecting again would handle each mode change twice.
    if (m_modes)
        return;
    m_modes = true;
    // A holiday ends on the timer's thread: queued here, where the store and the state file are written.
    for (timer *t : { m_heat, m_water })
        connect(t, &timer::modeChanged, this, &userCommands::modeChanged);
    // Publishes the present modes at once, so the store has the keys before any mode changes.
    publishModes();
}

void userCommands::modeChanged()
{
    // The store comes first, so that whoever hears changed() already finds the new mode in it.
    publishModes();
    Q_EMIT changed();
}

void userCommands::publishModes()
{
    const struct {
        timer *service;
        const char *prefix;
    } services[] = { { m_heat, "heat" }, { m_water, "water" } };
    for (const auto &s : services) {
        const channelMode mode = s.service->mode();
        const QString prefix = QLatin1String(s.prefix);
        // Stored only when it changes: telemetry needs the value, not a write at each press.
        const auto keep = [this](const QString &key, const QString &value) {
            // The second test matters for an empty value: without a holiday the end is "", and a
            // key not yet in the store reads as "" too. Comparing the text alone would never
            // create the key.
            if (m_store->query(key).toString() != value || !m_store->query(key).isValid())
                m_store->store(key, value);
        };
        keep(prefix + QStringLiteral("Mode"), mode.name());
        keep(prefix + QStringLiteral("HolidayUntil"), mode.untilText());
    }
}

// Emits nothing itself: the store and changed() follow from the timer's modeChanged signal,
// connected in enableModes(). The modes switch is checked before the name, so with modes off that
// is the reason given even for an unknown service.
QString userCommands::setMode(const QString &name, const channelMode &mode)
{
    timer *t = service(name);
    if (!m_modes)
        return QStringLiteral("modes are not switched on (<schedule><modes>)");
    if (!t)
        return QStringLiteral("no service \"%1\"").arg(name);
    QString why;
    if (!t->setMode(mode, &why))
        return refused(channelMode::titleOf(mode.mode()), why);
    return QString();
}

// Checks the text of the command here and leaves to setMode() whether the service takes the mode.
// For instance, "holiday" with an empty "until" is turned down here, before any timer is asked.
QString userCommands::modeCommand(const outsideCommand &command)
{
    channelMode::kind kind = channelMode::automatic;
    // The mode text comes from outside, so no more than 32 characters of it are put into the
    // answer.
    if (!channelMode::fromName(command.mode, &kind))
        return QStringLiteral("mode \"%1\" is not auto, on, off or holiday").arg(command.mode.left(32));
    // An end time with another mode is refused, not dropped, so the sender learns that it would
    // have had no effect.
    if (kind != channelMode::holiday) {
        if (!command.until.isEmpty())
            return QStringLiteral("\"until\" is for a holiday only");
        return setMode(command.service, channelMode(kind));
    }
    QDateTime end;
    if (command.until.isEmpty())
        return QStringLiteral("a holiday needs \"until\", ") + untilExample;
    if (!channelMode::readUntil(command.until, &end))
        return QStringLiteral("\"until\" must be ") + untilExample;
    return setMode(command.service, channelMode::holidayUntil(end));
}

void userCommands::setOverride(bool on)
{
    // Stored even when unchanged, so the key exists from the first moment.
    const bool changedNow = overrideOn() != on;
    // Must come before changed(): householdState reads the override back from the store while it
    // handles the signal, and would otherwise save the old value.
    m_store->store(overrideKey, on);
    if (changedNow)
        Q_EMIT changed();
}

QString userCommands::carryOut(const outsideCommand &command)
{
    if (command.decoded != outsideCommand::valid)
        return QStringLiteral("not a command");
    QString why;
    if (command.name == QLatin1String("boost")) {
        if (!boost(command.service, &why))
            return refused(QStringLiteral("Boost"), why);
    } else if (command.name == QLatin1String("cancelboost")) {
        cancelBoost(command.service);
    } else if (command.name == QLatin1String("advance")) {
        if (!advance(command.service, &why))
            return refused(QStringLiteral("Advance"), why);
    } else if (command.name == QLatin1String("override")) {
        setOverride(command.on);
    } else if (command.name == QLatin1String("mode")) {
        // Passed on as it is: the reasons from modeCommand() are already whole messages, while
        // Boost and Advance need refused() to name the press.
        return modeCommand(command);
    }
    return QString();
}

bool userCommands::overrideOn() const
{
    // A key that was never stored gives an invalid value, which reads as off.
    return m_store->query(overrideKey).toBool();
}

// Built anew from the timers and the store at each call, so there is no copy here to keep up to
// date.
QJsonObject userCommands::state() const
{
    return QJsonObject { { QStringLiteral("heating"), serviceState(m_heat, m_modes) },
        { QStringLiteral("water"), serviceState(m_water, m_modes) }, { QStringLiteral("override"), overrideOn() } };
}
