/*
 * Decides once a second, and whenever asked, whether a service should run. The control file
 * supplies the weekly programme; boost() and advance() lay temporary periods over it, and isOn()
 * settles the three in that order of precedence. The temporary periods can be saved with
 * heldState() and taken back with restoreHeldState(). Public entry points take the lock
 * themselves, while the private programme helpers expect it to be held already.
 */
#include "timer.h"

#include <QDomDocument>
#include <QFile>
#include <QJsonValue>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include "debugComponent.h"
#include "xmlConfig.h"

namespace
{
const int minutesPerDay = 24 * 60;

int minuteOfDay(const QDateTime &t)
{
    return t.time().hour() * 60 + t.time().minute();
}
} // namespace

timer::timer(
    datastore *centralDataStore, const QString &prefix, const QString &ctlFile, QThread *parent, clockFunction clock)
    : instrument(centralDataStore, nullptr, parent),
      m_ctlFile(ctlFile),
      sampleTimer(nullptr),
      m_advanceOn(false),
      m_clock(std::move(clock))
{
    name = QStringLiteral("timer");
    storagePrepend = prefix;
    debug->configure(QStringLiteral("Time Period Control (") + prefix + QStringLiteral(")"), 10005, -1);
}

void timer::start()
{
    // Loaded before the lock below is taken: readCtrlFile() locks m_lock itself, and the mutex is
    // not recursive.
    readCtrlFile();
    // Created here rather than in the constructor, so the timer belongs to the thread that runs
    // start() and fires there.
    sampleTimer = new QTimer(this);
    sampleTimer->setInterval(1000);
    connect(sampleTimer, &QTimer::timeout, this, &timer::takeSample);
    sampleTimer->start();
    debug->log(QStringLiteral("Timer started with following periods defined:"));
    QMutexLocker locker(&m_lock);
    for (const timePeriod &p : qAsConst(period))
        debug->log(p.description());
}

void timer::takeSample()
{
    decoderResult(QStringLiteral("On"), isOn());
}

void timer::boost()
{
    const QDateTime now = m_clock();
    QMutexLocker locker(&m_lock);
    m_boost.startHour = static_cast<quint8>(now.time().hour());
    m_boost.startMinute = static_cast<quint8>(now.time().minute());
    // Presses step the duration through 60, 120 and 180 minutes; the fourth gives 240, which is
    // over the limit and cancels the boost. The start moves to now as well: pressed at 12:00 and
    // again at 12:30, it runs 120 minutes from 12:30.
    m_boost.duration = static_cast<quint16>(m_boost.duration + 60);
    if (m_boost.duration > 180)
        m_boost.duration = 0;
}

// Advance moves the service to the programme's next switching point, as on a
// household programmer. With the programme off, the service comes on now until
// the programme next switches off after its next switch-on; with the programme
// on, it goes off now until the programme next switches on. A second press
// cancels it; it ends by itself at that switching point, and at midnight at the
// latest. A boost still takes precedence while it runs.
void timer::advance()
{
    const QDateTime now = m_clock();
    const int m = minuteOfDay(now);
    QMutexLocker locker(&m_lock);
    if (m_advance.isOn(now)) {
        m_advance.duration = 0;
        return;
    }
    const bool programme = programmeOn(now);
    // The first search finds the programme's next change, the second the change after it. With
    // periods 06:00-08:00 and 17:00-22:00, a press at 15:00 (900) finds 1020, then 1320, so the
    // service is on until 22:00. A press at 07:00 (420) finds 480, then 1020, so it is off until
    // 17:00. When the first search already reaches midnight, the second is skipped.
    int end = nextProgrammeMinute(now.date(), m, !programme);
    if (end < minutesPerDay)
        end = nextProgrammeMinute(now.date(), end, programme);
    m_advanceOn = !programme;
    // Today only, so an advance that reaches midnight does not come back tomorrow.
    m_advance.day = static_cast<quint8>(1u << (now.date().dayOfWeek() - 1));
    m_advance.startHour = static_cast<quint8>(now.time().hour());
    m_advance.startMinute = static_cast<quint8>(now.time().minute());
    // The search starts one minute after m and stops at 1440, so the duration lies between 1 and
    // 1440 and fits the field.
    m_advance.duration = static_cast<quint16>(end - m);
}

// Asking also tidies up: a boost or advance found to be over is cleared here, so this is not a
// plain read.
bool timer::isOn()
{
    const QDateTime now = m_clock();
    QMutexLocker locker(&m_lock);
    if (m_boost.isOn(now))
        return true;
    // The boost applies to all weekdays, so a leftover duration would switch it on again at the
    // same time tomorrow. Clearing it also makes the next press start from 60 again.
    m_boost.duration = 0;
    if (m_advance.isOn(now))
        return m_advanceOn;
    // Its day mask names one weekday, so an advance left in place would return a week later.
    m_advance.duration = 0;
    return programmeOn(now);
}

void timer::readCtrlFile()
{
    debug->log(QStringLiteral("Loading control file ") + m_ctlFile + QStringLiteral("..."));
    if (m_ctlFile.isEmpty()) {
        debug->log(QStringLiteral("No control file provided."));
        return;
    }
    QFile file(m_ctlFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        debug->log(QStringLiteral("Could not open file."));
        return;
    }
    QDomDocument doc;
    QString error;
    int line = 0;
    int column = 0;
    // On a failed parse, as with the other early returns, the programme stays as it was; with no
    // periods loaded, a boost or an advance can still turn the service on.
    if (!doc.setContent(file.readAll(), true, &error, &line, &column)) {
        debug->log(QStringLiteral("Parse error at line %1, column %2: %3").arg(line).arg(column).arg(error));
        return;
    }
    file.close();
    const QDomElement root = doc.documentElement();
    if (xmlConfig::tag(root) != QLatin1String("heatingtimer")) {
        debug->log(QStringLiteral("This is not a heating timer control file."));
        return;
    }
    // Collected in a local list without the lock, so callers of isOn() on other threads wait for
    // the append and not for file reading and parsing.
    QList<timePeriod> loaded;
    for (const QDomElement &child : xmlConfig::children(root)) {
        if (xmlConfig::tag(child) != QLatin1String("period"))
            continue;
        timePeriod p;
        if (!p.readXML(child))
            debug->log(QStringLiteral("Period \"%1\" has impossible values; it is never on.").arg(p.title));
        // A rejected period is kept as well: its duration of 0 holds it off, and it still appears
        // in the list logged by start().
        loaded.append(p);
    }
    QMutexLocker locker(&m_lock);
    period.append(loaded);
}

// Follows the same precedence as isOn() but clears nothing. An advance is reported with its end
// time whether it forces the service on or off.
QString timer::operationText()
{
    const QDateTime now = m_clock();
    QMutexLocker locker(&m_lock);
    if (m_boost.isOn(now))
        return QStringLiteral("Boost until ") + m_boost.offTime();
    if (m_advance.isOn(now))
        return QStringLiteral("Advanced until ") + m_advance.offTime();
    // Where periods overlap, the first in the list supplies the time shown, even if a later one
    // runs on beyond it.
    for (const timePeriod &p : qAsConst(period)) {
        if (p.isOn(now))
            return QStringLiteral("Standard timing until ") + p.offTime();
    }
    return QStringLiteral("Off");
}

namespace
{

QJsonObject heldPeriod(const timePeriod &p, const QDate &today)
{
    // The start is rebuilt to the whole minute from today's date, which is right because a running
    // period began today.
    const QDateTime start(today, QTime(p.startHour, p.startMinute));
    return { { QStringLiteral("start"), double(start.toMSecsSinceEpoch()) },
        { QStringLiteral("minutes"), int(p.duration) } };
}

// The saved period, if it started today and has not ended: nothing held ever
// runs past midnight, so one saved on another day has ended.
bool restorePeriod(const QJsonValue &saved, const QDateTime &now, timePeriod *p)
{
    const QJsonObject o = saved.toObject();
    const QJsonValue startValue = o.value(QStringLiteral("start"));
    // A missing or non-numeric entry becomes -1 and is turned away by the range check below.
    const int minutes = o.value(QStringLiteral("minutes")).toInt(-1);
    if (!startValue.isDouble() || minutes <= 0 || minutes > minutesPerDay)
        return false;
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(qint64(startValue.toDouble()));
    if (start.date() != now.date() || start > now)
        return false;
    p->startHour = static_cast<quint8>(start.time().hour());
    p->startMinute = static_cast<quint8>(start.time().minute());
    p->duration = static_cast<quint16>(minutes);
    // By now *p has been overwritten even if the answer is false, so callers pass a copy. The test
    // also uses p's day mask, which must be set beforehand. A boost from 11:20 for 60 minutes is
    // accepted at 12:10 and refused at 12:20.
    return p->isOn(now);
}

} // namespace

QJsonObject timer::heldState()
{
    const QDateTime now = m_clock();
    QMutexLocker locker(&m_lock);
    QJsonObject held;
    if (m_boost.isOn(now))
        held.insert(QStringLiteral("boost"), heldPeriod(m_boost, now.date()));
    if (m_advance.isOn(now)) {
        QJsonObject advance = heldPeriod(m_advance, now.date());
        advance.insert(QStringLiteral("on"), m_advanceOn);
        held.insert(QStringLiteral("advance"), advance);
    }
    return held;
}

QStringList timer::restoreHeldState(const QJsonObject &saved)
{
    const QDateTime now = m_clock();
    QMutexLocker locker(&m_lock);
    QStringList restored;
    // Worked on as a copy, so a refused entry leaves the current boost untouched.
    timePeriod boost = m_boost;
    if (restorePeriod(saved.value(QStringLiteral("boost")), now, &boost)) {
        m_boost = boost;
        restored.append(QStringLiteral("boost until ") + m_boost.offTime());
    }
    timePeriod advance = m_advance;
    // The mask is not part of the saved state; it is set to today before restorePeriod() tests it.
    advance.day = static_cast<quint8>(1u << (now.date().dayOfWeek() - 1));
    const QJsonValue advanceOn = saved.value(QStringLiteral("advance")).toObject().value(QStringLiteral("on"));
    // Without a stored direction there is no telling whether to force on or off, so the advance is
    // dropped.
    if (advanceOn.isBool() && restorePeriod(saved.value(QStringLiteral("advance")), now, &advance)) {
        m_advance = advance;
        m_advanceOn = advanceOn.toBool();
        restored.append(QStringLiteral("advance until ") + m_advance.offTime());
    }
    return restored;
}

// Overlapping periods simply add up: one that is on is enough. The caller holds m_lock.
bool timer::programmeOn(const QDateTime &at) const
{
    for (const timePeriod &p : period) {
        if (p.isOn(at))
            return true;
    }
    return false;
}

int timer::nextProgrammeMinute(const QDate &date, int from, bool state) const
{
    // The minute `from` itself is not tested. If no later minute matches, the loop runs out and
    // returns 1440, as it does at once for 1439.
    int m = from + 1;
    for (; m < minutesPerDay; ++m) {
        if (programmeOn(QDateTime(date, QTime(m / 60, m % 60))) == state)
            break;
    }
    return m;
}
