/*
 * Decides once a second whether a heating service is on. The mode comes first; in Auto a boost
 * outranks an advance, and an advance outranks the weekly programme from the control file. Work
 * that depends on the time takes one snapshot of both clocks before locking and uses it
 * throughout. Boost and advance ends are kept on the steady clock, while the programme and a
 * holiday's end follow the wall clock. State is changed under the lock, and signals go out after
 * it is released, so that slots can call back in.
 */
#include "timer.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonValue>
#include <QLocale>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include "configAlarm.h"
#include "configReport.h"
#include "controlFileWriter.h"
#include "datastore.h"
#include "debugComponent.h"
#include "jsonNumber.h"
#include "localDay.h"
#include "monotonicClock.h"
#include "xmlConfig.h"
#include "xmlFile.h"

namespace
{
const qint64 minuteMs = 60000;
const qint64 dayMs = timePeriod::minutesPerDay * minuteMs;
// A boost steps by an hour to three, the fourth press cancels it.
const int boostStep = 60;
const int boostMost = 180;

// The % operator takes the sign of the value, so an instant before 1970 would leave a negative
// rest: -1 % 60000 is -1, which becomes 59999 here.
qint64 floorMod(qint64 value, qint64 by)
{
    const qint64 r = value % by;
    return r < 0 ? r + by : r;
}

QString endText(qint64 wall, const QTimeZone &zone, clockStyle style = clockStyle::twelveHour)
{
    return timePeriod::clockText(localDay::minuteAt(wall, zone), true, style);
}
} // namespace

timer::timer(datastore *centralDataStore, const QString &prefix, const QString &ctlFile, QThread *parent,
    clockFunction clock, msClock steady)
    : instrument(centralDataStore, nullptr, parent),
      m_ctlFile(ctlFile),
      sampleTimer(nullptr),
      m_advanceOn(false),
      m_clock(std::move(clock)),
      m_steady(std::move(steady))
{
    name = QStringLiteral("timer");
    storagePrepend = prefix;
    debug->configure(QStringLiteral("Time Period Control (") + prefix + QStringLiteral(")"), 10005, -1);
    // With no steady clock given, the monotonic one is used only beside the real system clock. Any
    // other clock drives both readings, so that wall and steady time move together and a boost
    // ends when that clock says so.
    if (!m_steady) {
        // target() gives null when the function holds something other than a plain function
        // pointer, such as a lambda, hence the test before it is followed.
        QDateTime (*const *system)() = m_clock.target<QDateTime (*)()>();
        if (system && *system == &QDateTime::currentDateTime)
            m_steady = &monotonicClock::ms;
        else
            m_steady = [this]() { return m_clock().toMSecsSinceEpoch(); };
    }
}

timer::moment timer::now() const
{
    const QDateTime local = m_clock();
    const qint64 steady = m_steady();
    const QTimeZone zone = local.timeZone();
    // The date is taken in the same zone that is handed on, so `today` agrees with the days
    // localDay builds from it.
    return { local.toMSecsSinceEpoch(), steady, zone, local.toTimeZone(zone).date() };
}

void timer::setClockFloor(qint64 trustFromMs, unsyncedMode mode)
{
    // Both values are set under one lock because pressRefused() judges them together.
    QMutexLocker locker(&m_lock);
    m_trustFrom = trustFromMs;
    m_unsynced = mode;
}

// The caller holds m_lock. The mode is tested first, so when both reasons apply the refusal names
// the mode. An unset clock refuses a press only with unsyncedMode::off; with frost the press is
// accepted. setMode() passes false for `needsAuto`, since it must work from any mode.
bool timer::pressRefused(const moment &at, const char *what, QString *refusal, bool needsAuto)
{
    QString why;
    if (needsAuto && m_mode.mode() != channelMode::automatic)
        why = QStringLiteral("the mode is %1; Boost and Advance work in Auto").arg(channelMode::titleOf(m_mode.mode()));
    else if (m_unsynced == unsyncedMode::off && at.wall < m_trustFrom)
        why = QStringLiteral("the clock is not set");
    if (why.isEmpty())
        return false;
    debug->log(QStringLiteral("%1 refused: %2").arg(QLatin1String(what), why), -1, debugMessage::warning);
    if (refusal)
        *refusal = why;
    return true;
}

// The caller holds m_lock and, when this returns true, must call tellHolidayEnded() once it has
// unlocked: the mode is already replaced here, but nobody has been told.
bool timer::holidayEnded(const moment &at)
{
    if (!m_mode.holidayOver(at.wall, at.zone))
        return false;
    m_mode = channelMode();
    return true;
}

// Called without the lock, so that a directly connected slot can use mode() or isOn(), which take
// it themselves.
void timer::tellHolidayEnded()
{
    debug->log(QStringLiteral("Holiday ended; mode Auto again"), 0);
    Q_EMIT modeChanged();
}

QString timer::holidayEndText(clockStyle style) const
{
    const QDateTime end = m_mode.until();
    // The C locale keeps the day and month names English whatever language the system is set to.
    return QLocale::c().toString(end.date(), QStringLiteral("ddd d MMM "))
        + timePeriod::clockText(end.time().hour() * 60 + end.time().minute(), false, style);
}

// A holiday that has run out is ended before the mode is copied, so the caller does not get a
// holiday that is over.
channelMode timer::mode()
{
    const moment at = now();
    QMutexLocker locker(&m_lock);
    const bool ended = holidayEnded(at);
    const channelMode current = m_mode;
    locker.unlock();
    if (ended)
        tellHolidayEnded();
    return current;
}

// Under the lock an expired holiday is ended first, then the request is checked, then applied. Off
// and Auto do not depend on the clock and are not refused; On and Holiday are refused while the
// clock is unset and unsyncedMode::off applies. When both signals are due, the holiday's end is
// told before the new mode.
bool timer::setMode(const channelMode &mode, QString *refusal)
{
    const moment at = now();
    QMutexLocker locker(&m_lock);
    const bool ended = holidayEnded(at);
    const QString title = channelMode::titleOf(mode.mode());
    const QByteArray what = title.toLatin1();
    QString why;
    const bool needsClock = mode.mode() == channelMode::on || mode.mode() == channelMode::holiday;
    bool refused = needsClock && pressRefused(at, what.constData(), refusal, false);
    if (!refused && mode.mode() == channelMode::holiday) {
        const qint64 end = mode.endIn(at.zone);
        // An end equal to the present counts as passed, while one exactly longestHolidayDays times
        // 24 hours ahead is still accepted.
        if (end <= at.wall)
            why = QStringLiteral("its end has passed");
        else if (end - at.wall > channelMode::longestHolidayDays * dayMs)
            why = QStringLiteral("its end is more than %1 days ahead").arg(channelMode::longestHolidayDays);
        refused = !why.isEmpty();
        if (refused) {
            debug->log(QStringLiteral("Holiday refused: ") + why, -1, debugMessage::warning);
            if (refusal)
                *refusal = why;
        }
    }
    // Asking for the mode already set succeeds without a log line or a signal.
    const bool changed = !refused && mode != m_mode;
    if (changed) {
        // Boost and Advance are presses on the programme, which only Auto runs.
        const bool held = boostRunning(at) || advanceRunning(at);
        // `held` is worked out before these resets; afterwards there would be nothing left to tell
        // that a press was cut short.
        if (mode.mode() != channelMode::automatic) {
            m_boostMinutes = 0;
            m_advancing = false;
        }
        // Assigned before the log line is put together, because holidayEndText() takes the end
        // from m_mode.
        m_mode = mode;
        QString line = QStringLiteral("Mode ") + title;
        if (mode.mode() == channelMode::holiday)
            line += QStringLiteral(" until ") + holidayEndText();
        if (held && mode.mode() != channelMode::automatic)
            line += QStringLiteral("; Boost and Advance ended");
        locker.unlock();
        debug->log(line, 0);
    } else {
        locker.unlock();
    }
    if (ended)
        tellHolidayEnded();
    if (changed)
        Q_EMIT modeChanged();
    return !refused;
}

// Only stores the settings. start() reads them once, so a call after it has no effect on the
// watch.
void timer::setWatchControlFile(bool watch, int settleMs)
{
    m_watch = watch;
    m_settleMs = settleMs;
}

// Has to run in the thread this object lives in, because the timers and the watcher are created as
// its children. The control file is read before sampling begins, so the first sample already
// follows the programme.
void timer::start()
{
    readCtrlFile();
    sampleTimer = new QTimer(this);
    sampleTimer->setInterval(1000);
    connect(sampleTimer, &QTimer::timeout, this, &timer::takeSample);
    sampleTimer->start();
    if (m_watch && !m_ctlFile.isEmpty()) {
        m_settle = new QTimer(this);
        m_settle->setSingleShot(true);
        m_settle->setInterval(m_settleMs);
        connect(m_settle, &QTimer::timeout, this, &timer::reloadCtrlFile);
        // The folder too: saving by rename replaces the file, and the watch on the
        // old file ends with it.
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &timer::controlFileTouched);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &timer::controlFileTouched);
        m_watcher->addPath(QFileInfo(m_ctlFile).absolutePath());
        rearmWatcher();
    }
    debug->log(QStringLiteral("Timer started with following periods defined:"));
    QMutexLocker locker(&m_lock);
    for (const timePeriod &p : qAsConst(period))
        debug->log(p.description());
}

// Asking isOn() also ends a holiday that is over and clears presses that have run out, so this
// beat carries those changes out even when nobody else asks.
void timer::takeSample()
{
    decoderResult(QStringLiteral("On"), isOn());
}

// Each press restarts the boost at the present minute and lengthens it by an
// hour, up to three; the fourth cancels it. It lasts its real length, across
// midnight and a clock change alike.
bool timer::boost(QString *refusal)
{
    const moment at = now();
    QMutexLocker locker(&m_lock);
    const bool ended = holidayEnded(at);
    const bool refused = pressRefused(at, "Boost", refusal);
    if (!refused) {
        // Presses during a running boost go from 60 to 120 to 180; the next gives 240, which is
        // above boostMost and becomes 0.
        const int minutes = (boostRunning(at) ? m_boostMinutes : 0) + boostStep;
        m_boostMinutes = minutes > boostMost ? 0 : minutes;
        // Counted from the start of the present minute: a first press at 10:00:40 takes off 40
        // seconds and ends at 11:00:00. After a cancelling press the end is set too, but
        // boostRunning() does not look at it while m_boostMinutes is 0.
        m_boostEnd = at.steady - floorMod(at.wall, minuteMs) + minutes * minuteMs;
    }
    locker.unlock();
    if (ended)
        tellHolidayEnded();
    return !refused;
}

void timer::cancelBoost()
{
    QMutexLocker locker(&m_lock);
    m_boostMinutes = 0;
}

// Advance moves the service to the programme's next switching point, as on a
// household programmer. With the programme off, the service comes on now until
// the programme next switches off after its next switch-on; with the programme
// on, it goes off now until the programme next switches on. A second press
// cancels it; it ends by itself at that switching point, a day after the press
// at the latest. A boost still takes precedence while it runs.
bool timer::advance(QString *refusal)
{
    const moment at = now();
    QMutexLocker locker(&m_lock);
    const bool ended = holidayEnded(at);
    // A running advance skips the refusal, so the second press can cancel it even where a new one
    // would not be accepted.
    const bool refused = !advanceRunning(at) && pressRefused(at, "Advance", refusal);
    if (!refused)
        toggleAdvance(at);
    locker.unlock();
    if (ended)
        tellHolidayEnded();
    return !refused;
}

// The caller holds m_lock.
void timer::toggleAdvance(const moment &at)
{
    if (advanceRunning(at)) {
        m_advancing = false;
        return;
    }
    // Two days back finds periods still running from earlier; two ahead is enough because an
    // advance is cut off after a day.
    const QVector<span> spans = programmeSpans(at, 2, 2);
    std::vector<qint64> switches;
    bool programme = false;
    for (const span &s : spans) {
        programme = programme || (s.from <= at.wall && at.wall < s.to);
        for (const qint64 edge : { s.from, s.to }) {
            if (edge > at.wall)
                switches.push_back(edge);
        }
    }
    // The spans are sorted and apart, so `switches` is in time order. With the programme off, the
    // first edge is the next switch-on and the second the switch-off after it; with it on, the two
    // are the other way round. For a period from 18:00 to 20:00, a press at 17:00 lasts until
    // 20:00. With fewer than two edges the limit of a day applies.
    const qint64 end = switches.size() >= 2 ? qMin(switches[1], at.wall + dayMs) : at.wall + dayMs;
    m_advancing = true;
    m_advanceOn = !programme;
    // The time left by the wall clock is carried over to the steady clock, so a later correction
    // of the wall clock does not move the end.
    m_advanceEnd = at.steady + (end - at.wall);
}

bool timer::isOn()
{
    const moment at = now();
    QMutexLocker locker(&m_lock);
    const bool ended = holidayEnded(at);
    bool on = false;
    switch (m_mode.mode()) {
    case channelMode::on:
        on = true;
        break;
    case channelMode::off:
    case channelMode::holiday:
        break;
    case channelMode::automatic:
        // An advance under a boost keeps its own end, so it takes effect again if it outlasts the
        // boost.
        if (boostRunning(at))
            on = true;
        else if (advanceRunning(at))
            on = m_advanceOn;
        else
            on = programmeOn(at);
        break;
    }
    locker.unlock();
    if (ended)
        tellHolidayEnded();
    return on;
}

// The caller holds m_lock, even if it only wants to know: a boost that has run out is cleared on
// the way.
bool timer::boostRunning(const moment &at)
{
    if (m_boostMinutes > 0 && at.steady < m_boostEnd)
        return true;
    m_boostMinutes = 0;
    return false;
}

// Like boostRunning(), this changes state and needs m_lock. Once the end has passed the flag stays
// down until a new press or a restore.
bool timer::advanceRunning(const moment &at)
{
    m_advancing = m_advancing && at.steady < m_advanceEnd;
    return m_advancing;
}

// Fills `loaded` and does not touch the running programme, so callers decide what a failure means.
// It returns true even when single periods are impossible; only a file that does not load or has
// the wrong root element fails.
bool timer::loadCtrlFile(QList<timePeriod> *loaded, QString *failure) const
{
    QDomDocument doc;
    if (!xmlFile::load(m_ctlFile, xmlFile::controlFileLimit, &doc, failure))
        return false;
    const QDomElement root = doc.documentElement();
    if (xmlConfig::tag(root) != QLatin1String("heatingtimer")) {
        *failure = QStringLiteral("This is not a heating timer control file.");
        configReport::add(root, *failure);
        return false;
    }
    int found = 0;
    for (const QDomElement &child : xmlConfig::children(root)) {
        // Periods beyond the limit are skipped but still counted, so the warning below can give
        // the true number. Elements with other tags are passed over before the count.
        if (xmlConfig::tag(child) != QLatin1String("period") || ++found > maxPeriods)
            continue;
        timePeriod p;
        QString impossible;
        if (!p.readXML(child, &impossible)) {
            const QString line
                = QStringLiteral("Period \"%1\" has impossible values (%2); it is never on.").arg(p.title, impossible);
            debug->log(line, -1, debugMessage::warning);
            configReport::add(child, line);
        }
        // An impossible period is added as well, with its duration of 0, so it stays in the
        // programme although it is never on.
        loaded->append(p);
    }
    if (found > maxPeriods) {
        const QString line = QStringLiteral("The control file holds %1 periods; only the first %2 are used.")
                                 .arg(found)
                                 .arg(maxPeriods);
        debug->log(line, -1, debugMessage::warning);
        configReport::add(root, line);
    }
    return true;
}

void timer::readCtrlFile()
{
    debug->log(QStringLiteral("Loading control file ") + m_ctlFile + QStringLiteral("..."));
    if (m_ctlFile.isEmpty()) {
        debug->log(QStringLiteral("No control file provided."), -1, debugMessage::warning);
        return;
    }
    QList<timePeriod> loaded;
    QString failure;
    const bool read = loadCtrlFile(&loaded, &failure);
    // Done before the failure is looked at, so that a file that does not read has its problems
    // published too.
    configAlarm::publish(CDS, nullptr, configReport::takeProblemsIn(m_ctlFile), storagePrepend);
    if (!read) {
        debug->log(failure, -1, debugMessage::warning);
        return;
    }
    {
        QMutexLocker locker(&m_lock);
        period.append(loaded);
    }
    // The schedule tab is built before the timers start and read their files.
    Q_EMIT programmeChanged();
}

// The list is thrown away: what counts is what loadCtrlFile() reports while reading. The running
// programme is not changed.
void timer::checkCtrlFile()
{
    QList<timePeriod> loaded;
    QString failure;
    loadCtrlFile(&loaded, &failure);
}

void timer::controlFileTouched()
{
    rearmWatcher();
    // Starting a running timer begins its interval again, so a burst of touches leads to one
    // reload, m_settleMs after the last.
    m_settle->start();
}

// The path is added again only when the watcher has lost it and the file exists. If a save has
// removed the old file and the new one is not there yet, its arrival changes the folder and leads
// back here.
void timer::rearmWatcher()
{
    if (!m_watcher->files().contains(m_ctlFile) && QFileInfo::exists(m_ctlFile))
        m_watcher->addPath(m_ctlFile);
}

// A file that does not read is most likely being written or was broken by
// hand: the programme that ran before keeps running rather than none at all.
void timer::reloadCtrlFile()
{
    QList<timePeriod> loaded;
    QString failure;
    const bool read = loadCtrlFile(&loaded, &failure);
    configAlarm::publish(CDS, nullptr, configReport::takeProblemsIn(m_ctlFile), storagePrepend);
    if (!read) {
        debug->log(QStringLiteral("Control file %1 changed but does not read (%2); the running programme stays.")
                       .arg(m_ctlFile, failure),
            -1, debugMessage::warning);
        return;
    }
    {
        QMutexLocker locker(&m_lock);
        // A save from the screen touches the file as well. The programme read back then normally
        // equals the running one, and the reload ends here without a log line or signal.
        if (loaded == period)
            return;
        period = loaded;
    }
    debug->log(QStringLiteral("Control file %1 changed on disk; now running its %2 periods.")
            .arg(m_ctlFile)
            .arg(loaded.size()));
    Q_EMIT programmeChanged();
}

QList<timePeriod> timer::programme() const
{
    // The list is copied under the lock, so the caller can work on it while a reload replaces the
    // original.
    QMutexLocker locker(&m_lock);
    return period;
}

// The file is written first and the running programme replaced only when that succeeded, so a
// failed save leaves the old programme running. Writing is done outside the lock, so isOn() does
// not wait for the disk.
bool timer::writeCtrlFile(const QList<timePeriod> &programme, QString *error)
{
    QString why;
    if (m_ctlFile.isEmpty())
        why = QStringLiteral("No control file provided.");
    else if (controlFileWriter::write(m_ctlFile, programme, &why))
        why.clear();
    // On success this sets an empty text, so a message from an earlier attempt does not remain
    // with the caller.
    if (error)
        *error = why;
    if (!why.isEmpty()) {
        debug->log(QStringLiteral("Programme not saved: ") + why, -1, debugMessage::warning);
        return false;
    }
    {
        QMutexLocker locker(&m_lock);
        period = programme;
    }
    debug->log(QStringLiteral("Programme of %1 periods saved to %2 and running.").arg(programme.size()).arg(m_ctlFile));
    Q_EMIT programmeChanged();
    return true;
}

void timer::saveProgramme(const QList<timePeriod> &programme)
{
    QString error;
    const bool saved = writeCtrlFile(programme, &error);
    Q_EMIT programmeSaved(saved, error);
}

QString timer::operationText()
{
    return operationText(clockStyle::twelveHour);
}

QString timer::operationText(clockStyle style)
{
    const moment at = now();
    QMutexLocker locker(&m_lock);
    // A holiday that is over is only looked past here, not cleared. Asking for the text therefore
    // sends no signal; the next sample ends the holiday.
    if (m_mode.holidayOver(at.wall, at.zone))
        return programmeText(at, style);
    switch (m_mode.mode()) {
    case channelMode::on:
        return QStringLiteral("On until set back to Auto");
    case channelMode::off:
        return QStringLiteral("Off until set back to Auto");
    case channelMode::holiday:
        return QStringLiteral("Holiday until ") + holidayEndText(style);
    case channelMode::automatic:
        break;
    }
    return programmeText(at, style);
}

// The caller holds m_lock. The order of the tests is that of isOn() in Auto, so the text gives the
// reason the service is on or off.
QString timer::programmeText(const moment &at, clockStyle style)
{
    if (boostRunning(at))
        return QStringLiteral("Boost until ") + endText(wallAt(m_boostEnd, at), at.zone, style);
    if (advanceRunning(at))
        return QStringLiteral("Advanced until ") + endText(wallAt(m_advanceEnd, at), at.zone, style);
    if (programmeHeld(at))
        return QStringLiteral("Off");
    const recentDays recent(at);
    // The end named is that of the first period in programme order that covers the present, not
    // that of a merged stretch.
    for (const timePeriod &p : qAsConst(period)) {
        qint64 end = 0;
        if (coveringEnd(p, recent, at.wall, &end))
            return QStringLiteral("Standard timing until ") + endText(end, at.zone, style);
    }
    return QStringLiteral("Off");
}

namespace
{

// JSON numbers are doubles, which hold whole milliseconds exactly up to 2^53, the same limit
// remainingMs() reads by.
QJsonObject heldPeriod(qint64 end, int minutes)
{
    return { { QStringLiteral("end"), double(end) }, { QStringLiteral("minutes"), minutes } };
}

// How long the saved boost or advance still has to run, in ms; 0 when it has
// ended, or when it would now run longer than it was long: the clock then reads
// earlier than when it was saved, and its end cannot be placed. A file from
// before ends were kept gives its start instead.
qint64 remainingMs(const QJsonValue &saved, qint64 wallNow, int *minutes)
{
    // A missing value gives an empty object, so an entry that was not saved ends at the check of
    // its minutes.
    const QJsonObject o = saved.toObject();
    qint64 length = 0;
    if (!jsonNumber::toInteger(o.value(QStringLiteral("minutes")), 1, timePeriod::maxDuration, &length))
        return 0;
    *minutes = int(length);
    // Whole milliseconds from 1970 to far beyond any date a board will see.
    const qint64 latest = qint64(1) << 53;
    qint64 end = 0;
    qint64 start = 0;
    const bool hasEnd = jsonNumber::toInteger(o.value(QStringLiteral("end")), 0, latest, &end);
    if (!hasEnd && !jsonNumber::toInteger(o.value(QStringLiteral("start")), 0, latest, &start))
        return 0;
    if (!hasEnd)
        end = start + length * minuteMs;
    const qint64 left = end - wallNow;
    // For 60 minutes ending at 11:00, a restore at 10:20 leaves 40. At 9:50 it would leave 70,
    // more than the boost was long, and the entry is dropped.
    if (left <= 0 || left > length * minuteMs)
        return 0;
    return left;
}

} // namespace

QJsonObject timer::heldState()
{
    const moment at = now();
    QMutexLocker locker(&m_lock);
    QJsonObject held;
    if (boostRunning(at))
        held.insert(QStringLiteral("boost"), heldPeriod(wallAt(m_boostEnd, at), m_boostMinutes));
    if (advanceRunning(at)) {
        // Rounded up, so that remainingMs() does not find more time left than the stated length:
        // 90 seconds are saved as 2 minutes.
        const int minutes = int((m_advanceEnd - at.steady + minuteMs - 1) / minuteMs);
        QJsonObject advance = heldPeriod(wallAt(m_advanceEnd, at), minutes);
        advance.insert(QStringLiteral("on"), m_advanceOn);
        held.insert(QStringLiteral("advance"), advance);
    }
    return held;
}

// An entry that is absent or has ended leaves the present state alone. The ends are saved as wall
// times and placed on the steady clock anew here, since a monotonic count does not carry over a
// reboot.
QStringList timer::restoreHeldState(const QJsonObject &saved)
{
    const moment at = now();
    QMutexLocker locker(&m_lock);
    QStringList restored;
    int minutes = 0;
    const qint64 boostLeft = remainingMs(saved.value(QStringLiteral("boost")), at.wall, &minutes);
    if (boostLeft > 0) {
        m_boostMinutes = minutes;
        m_boostEnd = at.steady + boostLeft;
        restored.append(QStringLiteral("boost until ") + endText(at.wall + boostLeft, at.zone));
    }
    const QJsonValue advance = saved.value(QStringLiteral("advance"));
    const QJsonValue advanceOn = advance.toObject().value(QStringLiteral("on"));
    // Without a true or false for `on`, the direction of the advance is unknown and it is not
    // restored.
    const qint64 advanceLeft = advanceOn.isBool() ? remainingMs(advance, at.wall, &minutes) : 0;
    if (advanceLeft > 0) {
        m_advancing = true;
        m_advanceOn = advanceOn.toBool();
        m_advanceEnd = at.steady + advanceLeft;
        restored.append(QStringLiteral("advance until ") + endText(at.wall + advanceLeft, at.zone));
    }
    return restored;
}

// The switching point is an instant, so what it names is a time the clock
// really shows: a period whose start a change skips is named at the change.
QString timer::nextSwitchText(clockStyle style)
{
    const moment at = now();
    QMutexLocker locker(&m_lock);
    if (m_mode.mode() == channelMode::on)
        return QStringLiteral("On");
    if (m_mode.mode() == channelMode::off)
        return QStringLiteral("Off");
    // Every day's own periods and those run on from the two days before are
    // known up to the end of the eighth day: a switch a week ahead is found.
    const QVector<span> spans = programmeSpans(at, 2, 8);
    // The start of the ninth day from today. A period of that day is not among the spans, and it
    // might carry on one that ends at this midnight, so an edge at the horizon or later proves no
    // switch.
    const qint64 horizon = localDay(at.today.addDays(9), at.zone).startOf(0);
    // Off until the holiday's end, the programme after it.
    const qint64 holidayEnd = m_mode.mode() == channelMode::holiday ? m_mode.endIn(at.zone) : 0;
    const bool boosted = boostRunning(at);
    const bool advanced = advanceRunning(at);
    const qint64 boostEnd = wallAt(m_boostEnd, at);
    const qint64 advanceEnd = wallAt(m_advanceEnd, at);
    // Finds the first span that starts after `t`; the one before it is the only one that can cover
    // `t`, because the spans are sorted and do not overlap.
    const auto programmeAt = [&spans](qint64 t) {
        auto after = std::upper_bound(
            spans.begin(), spans.end(), t, [](qint64 value, const span &s) { return value < s.from; });
        return after != spans.begin() && t < (after - 1)->to;
    };
    // What the service will do at `t` if nobody presses anything, by the precedence of isOn().
    // Without a holiday `holidayEnd` is 0 and the first test has no effect.
    const auto state = [&](qint64 t) {
        if (t < holidayEnd)
            return false;
        if (boosted && t < boostEnd)
            return true;
        if (advanced && t < advanceEnd)
            return m_advanceOn;
        return programmeAt(t);
    };
    std::vector<qint64> edges;
    for (const span &s : spans) {
        edges.push_back(s.from);
        edges.push_back(s.to);
    }
    if (boosted)
        edges.push_back(boostEnd);
    if (advanced)
        edges.push_back(advanceEnd);
    if (holidayEnd > 0)
        edges.push_back(holidayEnd);
    // The boost, advance and holiday ends were added after the spans, so the edges need sorting
    // for the first change found to be the earliest.
    std::sort(edges.begin(), edges.end());
    const bool current = state(at.wall);
    for (const qint64 edge : edges) {
        // An edge counts only if the state there differs from the present one: a period that
        // starts while a boost runs changes nothing and is passed over.
        if (edge <= at.wall || edge >= horizon || state(edge) == current)
            continue;
        static const char *const dayNames[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
        QString when = timePeriod::clockText(localDay::minuteAt(edge, at.zone), false, style);
        const QDate day = localDay::dateAt(edge, at.zone);
        if (day != at.today)
            when += QLatin1Char(' ') + QLatin1String(dayNames[day.dayOfWeek() - 1]);
        return current ? QStringLiteral("On until ") + when : QStringLiteral("Off - on at ") + when;
    }
    // Reached when nothing changes before the horizon, as with an empty programme or one that runs
    // without a gap.
    return current ? QStringLiteral("On") : QStringLiteral("Off");
}

// Built once for a query and shared by all periods, since each localDay looks up the zone's clock
// changes. Two days back are needed: a whole-day period from 23:30 on the eve of a 23-hour day
// ends at 00:30 on the day after it.
timer::recentDays::recentDays(const moment &at)
    : days { localDay(at.today, at.zone), localDay(at.today.addDays(-1), at.zone),
          localDay(at.today.addDays(-2), at.zone) }
{
}

// Use *end only when this returns true; occurrence() may have filled it for a day that does not
// cover `wall`.
bool timer::coveringEnd(const timePeriod &p, const recentDays &recent, qint64 wall, qint64 *end)
{
    for (const localDay &day : recent.days) {
        qint64 from = 0;
        if (p.occurrence(day, &from, end) && from <= wall && wall < *end)
            return true;
    }
    return false;
}

// The caller holds m_lock, as the periods are read here. A held programme counts as off whatever
// its periods say.
bool timer::programmeOn(const moment &at) const
{
    if (programmeHeld(at))
        return false;
    const recentDays recent(at);
    qint64 end = 0;
    return std::any_of(
        period.begin(), period.end(), [&](const timePeriod &p) { return coveringEnd(p, recent, at.wall, &end); });
}

// The caller holds m_lock. The result is sorted by start with a gap between neighbours, which
// toggleAdvance() and nextSwitchText() both rely on. It is empty while the programme is held.
QVector<timer::span> timer::programmeSpans(const moment &at, int daysBefore, int daysAfter) const
{
    QVector<span> all;
    if (programmeHeld(at))
        return all;
    for (int offset = -daysBefore; offset <= daysAfter; ++offset) {
        const localDay day(at.today.addDays(offset), at.zone);
        for (const timePeriod &p : period) {
            span s {};
            if (p.occurrence(day, &s.from, &s.to))
                all.append(s);
        }
    }
    std::sort(all.begin(), all.end(), [](const span &a, const span &b) { return a.from < b.from; });
    // Touching and overlapping stretches are one: the service does not switch between them.
    QVector<span> merged;
    for (const span &s : qAsConst(all)) {
        // With <=, 6:00 to 8:00 and 8:00 to 9:00 become 6:00 to 9:00. The larger end is kept
        // because a later start may lie wholly inside: 6:00 to 9:00 followed by 7:00 to 8:00 still
        // ends at 9:00.
        if (!merged.isEmpty() && s.from <= merged.last().to)
            merged.last().to = qMax(merged.last().to, s.to);
        else
            merged.append(s);
    }
    return merged;
}
