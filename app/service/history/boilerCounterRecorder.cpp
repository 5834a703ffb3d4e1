/*
 * Turns the plant's on/off keys in the store into boiler run figures. The timer drives tick(),
 * which feeds one observation to the counters, lets publish() store the rounded results, checks
 * the start rate against its limit and calls save() when due. publish() and save() each remember
 * their last output and skip work when nothing differs. restore() belongs before start(): a save
 * made first would overwrite the file it reads.
 */
#include "boilerCounterRecorder.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>

#include "alarmRegistry.h"
#include "datastore.h"
#include "debugComponent.h"
#include "debugMessage.h"
#include "platform.h"
#include "safeFile.h"
#include "xmlConfig.h"

namespace
{

const int tickIntervalMs = 1000;
const QString shortCycling = QStringLiteral("ShortCycling");

// To hundredths: 1.236 becomes 123.6, rounds to 124 and gives 1.24.
double round2(double v)
{
    return std::round(v * 100.0) / 100.0;
}

} // namespace

// A missing element leaves its key empty or its number 0. Other tags are skipped, and of a
// repeated element the last counts.
boilerCounterRecorder::settings boilerCounterRecorder::settings::fromElement(const QDomElement &controlLogic)
{
    settings s;
    QString command;
    QString sense;
    for (const QDomElement &child : xmlConfig::children(controlLogic)) {
        const QString key = xmlConfig::tag(child);
        const QString text = child.text().trimmed();
        if (key == QLatin1String("boilerout"))
            command = text;
        else if (key == QLatin1String("boilersense"))
            sense = text;
        else if (key == QLatin1String("pumpout"))
            s.pumpKey = text;
        else if (key == QLatin1String("heatstat"))
            s.heatStat = text;
        else if (key == QLatin1String("tankstat"))
            s.tankStat = text;
        else if (key == QLatin1String("boilerkw")) {
            // Text such as "abc", "-5" or "inf" ends as 0; "inf" parses without error, which is
            // why isfinite is asked as well.
            bool ok = false;
            const double kw = text.toDouble(&ok);
            s.boilerKw = ok && std::isfinite(kw) && kw > 0 ? kw : 0;
        } else if (key == QLatin1String("maxstartsperhour"))
            s.maxStartsPerHour = qMax(0, text.toInt());
    }
    // The sense input says whether the burner fires, the command only that it may.
    s.burnerKey = sense.isEmpty() ? command : sense;
    return s;
}

// Members are initialised in the header's order: m_counters takes the power from m_settings
// because config has been moved from by then, and m_lastSaveMs needs m_clock already set. Starting
// m_lastSaveMs at now puts the first timed save a full interval after construction.
boilerCounterRecorder::boilerCounterRecorder(
    datastore *store, settings config, QString path, QObject *parent, clockFunction clock)
    : QObject(parent),
      m_store(store),
      m_settings(std::move(config)),
      m_path(path.isEmpty() ? platform::stateDirectory() + QStringLiteral("/boilerCounters.bin") : std::move(path)),
      m_clock(clock ? std::move(clock) : clockFunction(&QDateTime::currentMSecsSinceEpoch)),
      m_debug(std::make_unique<debugComponent>()),
      m_counters(m_settings.boilerKw),
      m_tickTimer(new QTimer(this)),
      m_lastSaveMs(m_clock()),
      m_lastSaveFailed(false)
{
    m_debug->configure(QStringLiteral("Boiler Counters"), 10008, -1);
    connect(m_tickTimer, &QTimer::timeout, this, &boilerCounterRecorder::tick);
}

boilerCounterRecorder::~boilerCounterRecorder() = default;

void boilerCounterRecorder::start()
{
    m_tickTimer->start(tickIntervalMs);
}

void boilerCounterRecorder::tick()
{
    // A key left out of the configuration counts as off.
    auto on = [this](const QString &key) { return !key.isEmpty() && m_store->query(key).toBool(); };
    boilerCounters::state now;
    now.boiler = on(m_settings.burnerKey);
    now.pump = on(m_settings.pumpKey);
    // The override stands in for the thermostat only; the heating timer must be on in either case.
    now.heating
        = (on(m_settings.heatStat) || on(QStringLiteral("heatStatOverride"))) && on(QStringLiteral("heatTimerOn"));
    now.hotWater = on(m_settings.tankStat) && on(QStringLiteral("waterTimerOn"));
    const qint64 ms = m_clock();
    m_counters.update(ms, now);
    publish();

    if (m_settings.maxStartsPerHour > 0) {
        const int starts = m_counters.startsInLastHour();
        // The limit itself is still allowed: with 6, a count of six leaves the alarm clear and
        // seven raises it. Once the count is back at 6, the next tick clears it.
        if (starts > m_settings.maxStartsPerHour)
            m_store->alarms().raise(shortCycling,
                QStringLiteral("Boiler short cycling: %1 starts in the last hour (at most %2 expected)")
                    .arg(starts)
                    .arg(m_settings.maxStartsPerHour));
        else
            m_store->alarms().clear(shortCycling);
    }
    // A clock set back counts as a save just made, not as one long overdue.
    if (ms - m_lastSaveMs >= saveIntervalMs || ms < m_lastSaveMs)
        save();
}

void boilerCounterRecorder::publish()
{
    // The local date, so the day's figures change over at local midnight.
    const boilerDay today = m_counters.day(QDateTime::fromMSecsSinceEpoch(m_clock()).date());
    const double hoursToday = round2(today.boilerHours());
    const double hoursTotal = round2(m_counters.hoursTotal());
    const double energyToday = round2(today.energyKWh);
    const double energyTotal = round2(m_counters.energyTotal());
    // Once per visible change: the store, telemetry and MQTT need no copy a second.
    const QString shown = QStringLiteral("%1 %2 %3 %4 %5")
                              .arg(hoursToday)
                              .arg(today.starts)
                              .arg(hoursTotal)
                              .arg(energyToday)
                              .arg(energyTotal);
    if (shown == m_published)
        return;
    m_published = shown;
    m_store->store(QStringLiteral("boilerHoursToday"), hoursToday);
    m_store->store(QStringLiteral("boilerStartsToday"), today.starts);
    m_store->store(QStringLiteral("boilerHoursTotal"), hoursTotal);
    if (m_counters.hasEnergy()) {
        m_store->store(QStringLiteral("boilerEnergyToday"), energyToday);
        m_store->store(QStringLiteral("boilerEnergyTotal"), energyTotal);
    }
    Q_EMIT changed();
}

bool boilerCounterRecorder::save()
{
    // Set before the attempt, so a failed write is tried again after the interval and not on each
    // tick.
    m_lastSaveMs = m_clock();
    // An idle boiler changes nothing: the card is spared the same bytes again.
    const QByteArray image = m_counters.serialise();
    if (image == m_saved)
        return true;
    QString error;
    if (!safeFile::write(m_path, image, &error)) {
        if (!m_lastSaveFailed)
            m_debug->log(QStringLiteral("Cannot save the boiler counters: %1").arg(error), 0, debugMessage::warning);
        m_lastSaveFailed = true;
        return false;
    }
    if (m_lastSaveFailed)
        m_debug->log(QStringLiteral("Boiler counters saved again to %1").arg(m_path), 0);
    m_lastSaveFailed = false;
    // Only after a good write: set earlier, a failed image would pass for saved and not be
    // retried.
    m_saved = image;
    return true;
}

// A file that cannot be read or decoded is logged and the recorder carries on. m_saved stays
// empty, so the first save after a restore writes the file even if the counters have not moved.
void boilerCounterRecorder::restore()
{
    QByteArray image;
    QString error;
    if (!safeFile::read(m_path, boilerCounters::imageBytes, &image, &error)) {
        m_debug->log(QStringLiteral("No saved boiler counters (%1)").arg(error), 1);
        return;
    }
    if (!m_counters.deserialise(image, &error)) {
        m_debug->log(
            QStringLiteral("Saved boiler counters %1 ignored: %2").arg(m_path, error), 0, debugMessage::warning);
        return;
    }
    m_debug->log(
        QStringLiteral("Restored the boiler counters: %1 burner hours in all").arg(m_counters.hoursTotal(), 0, 'f', 2),
        1);
}
