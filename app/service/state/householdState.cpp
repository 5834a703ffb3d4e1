/*
 * Turns the state of both services and the override into one JSON object on disk and feeds it back
 * at start. Each changed() signal from userCommands leads to save(), at once or through the
 * single-shot timer m_pending, and save() reads the live values at that moment, so nothing is
 * queued between press and write. restore() goes the other way: it reads the file, checks it as a
 * whole, then hands each part to the timers and userCommands. Modes are saved and restored only
 * while modesEnabled() is true, so enableModes() has to come before restore().
 */
#include "householdState.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include "debugComponent.h"
#include "debugMessage.h"
#include "jsonNumber.h"
#include "platform.h"
#include "safeFile.h"
#include "channelMode.h"
#include "timer.h"
#include "userCommands.h"

namespace
{

// Both values are written by save() and demanded by restore(). Changing either makes files already
// on disk be ignored as a whole, with a warning.
const QString format = QStringLiteral("hestavar-state");
const int version = 1;
// Far more than the file ever holds; anything larger is not ours.
const qint64 maxBytes = 64 * 1024;
// Each name is both a key in the file and an argument to userCommands::service(), whose result is
// used below without a null check. A name that service() does not know must not be added here.
const char *const services[] = { "heating", "water" };

} // namespace

householdState::householdState(userCommands *commands, QString path, QObject *parent)
    : QObject(parent),
      m_commands(commands),
      m_path(path.isEmpty() ? platform::stateDirectory() + QStringLiteral("/state.json") : std::move(path)),
      m_debug(std::make_unique<debugComponent>()),
      m_lastSaveFailed(false)
{
    m_debug->configure(QStringLiteral("Household State"), 10006, -1);
    m_pending.setSingleShot(true);
    connect(&m_pending, &QTimer::timeout, this, &householdState::save);
    connect(m_commands, &userCommands::changed, this, &householdState::changed);
}

// The last write reads the timers through m_commands, so userCommands and its timers must still
// exist when this object goes.
householdState::~householdState()
{
    // An active timer means that a press came after the last write. Without this save, up to two
    // seconds of presses would be lost at shutdown.
    if (m_pending.isActive())
        save();
}

void householdState::changed()
{
    if (m_pending.isActive())
        return;
    // An invalid m_sinceSave means nothing has been saved since start, so the first press is
    // written at once. After that the rest of the gap is waited out: a press 500 ms after a write
    // starts the timer with 1500 ms, and further presses in that time return above and are covered
    // by the same write.
    const qint64 since = m_sinceSave.isValid() ? m_sinceSave.elapsed() : qint64(minimumSaveGapMs);
    if (since >= minimumSaveGapMs)
        save();
    else
        m_pending.start(int(minimumSaveGapMs - since));
}

bool householdState::save()
{
    // This write carries what the pending one would have, also when save() is called directly.
    m_pending.stop();
    // Counted from the attempt, not from success, so changed() spaces out failing writes like good
    // ones.
    m_sinceSave.start();
    QJsonObject state { { QStringLiteral("format"), format }, { QStringLiteral("version"), version },
        { QStringLiteral("override"), m_commands->overrideOn() } };
    for (const char *name : services) {
        timer *t = m_commands->service(QLatin1String(name));
        QJsonObject held = t->heldState();
        // With modes off the "mode" key is left out. restoreMode() takes a missing key as nothing
        // to restore and logs no warning for it.
        if (m_commands->modesEnabled()) {
            const channelMode mode = t->mode();
            held.insert(QStringLiteral("mode"), mode.name());
            if (mode.mode() == channelMode::holiday)
                held.insert(QStringLiteral("until"), mode.untilText());
        }
        state.insert(QLatin1String(name), held);
    }
    QString error;
    if (!safeFile::write(m_path, QJsonDocument(state).toJson(QJsonDocument::Compact), &error)) {
        // Once per spell of failures, not at every press.
        if (!m_lastSaveFailed)
            m_debug->log(QStringLiteral("Cannot save the household state: %1").arg(error), 0, debugMessage::warning);
        m_lastSaveFailed = true;
        return false;
    }
    // Only the first good write after a failure is logged, which closes the spell opened by the
    // warning above.
    if (m_lastSaveFailed)
        m_debug->log(QStringLiteral("Household state saved again to %1").arg(m_path), 0);
    m_lastSaveFailed = false;
    return true;
}

void householdState::restore()
{
    QByteArray data;
    QString error;
    if (!safeFile::read(m_path, maxBytes, &data, &error)) {
        m_debug->log(QStringLiteral("No saved household state (%1)").arg(error), 1);
        return;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parse);
    // Taken before the checks, which is harmless: a document that did not parse or is no object
    // gives an empty one.
    const QJsonObject state = doc.object();
    QString problem;
    qint64 written = 0;
    // The first check that fails gives the message, so a broken file is reported as a parse error
    // and not as a wrong format. The version has the same number as its lower and upper limit:
    // only 1 passes.
    if (parse.error != QJsonParseError::NoError)
        problem = parse.errorString();
    else if (!doc.isObject() || state.value(QStringLiteral("format")).toString() != format)
        problem = QStringLiteral("not a household state file");
    else if (!jsonNumber::toInteger(state.value(QStringLiteral("version")), version, version, &written))
        problem = QStringLiteral("version %1 is not known").arg(state.value(QStringLiteral("version")).toDouble());
    if (!problem.isEmpty()) {
        m_debug->log(
            QStringLiteral("Saved household state %1 ignored: %2").arg(m_path, problem), 0, debugMessage::warning);
        return;
    }

    // Holds back the signals of userCommands until this method returns. Otherwise setOverride()
    // below would emit changed() and have the file written again with what was just read from it.
    // The store is still updated, as that does not depend on a signal.
    const QSignalBlocker quiet(m_commands);
    for (const char *name : services) {
        // A service missing from the file gives an empty object here, not an error, so the other
        // service is still restored.
        const QJsonObject saved = state.value(QLatin1String(name)).toObject();
        const QStringList restored = m_commands->service(QLatin1String(name))->restoreHeldState(saved);
        for (const QString &what : restored)
            m_debug->log(QStringLiteral("Restored %1 %2").arg(QLatin1String(name), what), 0);
        if (m_commands->modesEnabled())
            restoreMode(QLatin1String(name), saved);
    }
    // A missing or non-boolean value reads as false, and then the override stays as the store has
    // it.
    if (state.value(QStringLiteral("override")).toBool()) {
        m_commands->setOverride(true);
        m_debug->log(QStringLiteral("Restored the thermostat override"), 0);
    }
}

// Every early return leaves the service in the mode it already has, so one bad mode entry costs
// neither the Boost or Advance taken back before it nor the other service.
void householdState::restoreMode(const QString &name, const QJsonObject &saved)
{
    const QJsonValue savedMode = saved.value(QStringLiteral("mode"));
    channelMode::kind kind = channelMode::automatic;
    if (savedMode.isUndefined() || !channelMode::fromName(savedMode.toString(), &kind)) {
        if (!savedMode.isUndefined())
            m_debug->log(QStringLiteral("Saved %1 mode \"%2\" ignored: not a mode").arg(name, savedMode.toString()), 0,
                debugMessage::warning);
        return;
    }
    channelMode mode(kind);
    if (kind == channelMode::holiday) {
        QDateTime end;
        if (!channelMode::readUntil(saved.value(QStringLiteral("until")).toString(), &end)) {
            m_debug->log(
                QStringLiteral("Saved %1 holiday ignored: its end does not read").arg(name), 0, debugMessage::warning);
            return;
        }
        mode = channelMode::holidayUntil(end);
        timer *t = m_commands->service(name);
        const QDateTime now = t->localNow();
        // The end is a local date and time, so comparing it takes the time zone as well as the
        // present moment, both from the timer. With an end of 2027-01-04T18:00 and a start the
        // next morning, the holiday is over and is not set again.
        if (mode.holidayOver(now.toMSecsSinceEpoch(), now.timeZone())) {
            m_debug->log(QStringLiteral("The %1 holiday ended while the controller was off; mode Auto").arg(name), 0);
            return;
        }
    }
    // Auto is how a service stands when no mode was set, so there is nothing to set or to log.
    if (kind == channelMode::automatic)
        return;
    // The service may still refuse a mode that reads well. A null string means it was taken;
    // anything else is the reason.
    const QString why = m_commands->setMode(name, mode);
    if (why.isNull())
        m_debug->log(QStringLiteral("Restored %1 mode %2%3")
                         .arg(name, channelMode::titleOf(kind),
                             kind == channelMode::holiday ? QStringLiteral(" until ") + mode.untilText() : QString()),
            0);
    else
        m_debug->log(QStringLiteral("Saved %1 mode not restored: %2").arg(name, why), 0, debugMessage::warning);
}
