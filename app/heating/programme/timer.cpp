#include "timer.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonValue>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <vector>

#include "configAlarm.h"
#include "configReport.h"
#include "controlFileWriter.h"
#include "dayCoverage.h"
#include "debugComponent.h"
#include "xmlConfig.h"
#include "xmlFile.h"

namespace
{
const int minutesPerDay = timePeriod::minutesPerDay;

int minuteOfDay(const QDateTime &t)
{
    return t.time().hour() * 60 + t.time().minute();
}

// Whether `p`, started today, covers minute `m` of today.
bool covers(const timePeriod &p, int m)
{
    return p.startOfDay() <= m && m < p.endOfDay();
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

void timer::setWatchControlFile(bool watch, int settleMs)
{
    m_watch = watch;
    m_settleMs = settleMs;
}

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
    const dayCoverage today(period, now.date().dayOfWeek());
    const bool programme = today.on(m);
    int end = today.next(m, !programme);
    if (end < minutesPerDay)
        end = today.next(end, programme);
    m_advanceOn = !programme;
    // Today only, so an advance that reaches midnight does not come back tomorrow.
    m_advance.day = static_cast<quint8>(1u << (now.date().dayOfWeek() - 1));
    m_advance.startHour = static_cast<quint8>(now.time().hour());
    m_advance.startMinute = static_cast<quint8>(now.time().minute());
    m_advance.duration = static_cast<quint16>(end - m);
}

bool timer::isOn()
{
    const QDateTime now = m_clock();
    QMutexLocker locker(&m_lock);
    if (m_boost.isOn(now))
        return true;
    m_boost.duration = 0;
    if (m_advance.isOn(now))
        return m_advanceOn;
    m_advance.duration = 0;
    return programmeOn(now);
}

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

void timer::checkCtrlFile()
{
    QList<timePeriod> loaded;
    QString failure;
    loadCtrlFile(&loaded, &failure);
}

void timer::controlFileTouched()
{
    rearmWatcher();
    m_settle->start();
}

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
    QMutexLocker locker(&m_lock);
    return period;
}

bool timer::writeCtrlFile(const QList<timePeriod> &programme, QString *error)
{
    QString why;
    if (m_ctlFile.isEmpty())
        why = QStringLiteral("No control file provided.");
    else if (controlFileWriter::write(m_ctlFile, programme, &why))
        why.clear();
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
    const QDateTime now = m_clock();
    QMutexLocker locker(&m_lock);
    if (m_boost.isOn(now))
        return QStringLiteral("Boost until ") + m_boost.offTime();
    if (m_advance.isOn(now))
        return QStringLiteral("Advanced until ") + m_advance.offTime();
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
    const int minutes = o.value(QStringLiteral("minutes")).toInt(-1);
    if (!startValue.isDouble() || minutes <= 0 || minutes > minutesPerDay)
        return false;
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(qint64(startValue.toDouble()));
    if (start.date() != now.date() || start > now)
        return false;
    p->startHour = static_cast<quint8>(start.time().hour());
    p->startMinute = static_cast<quint8>(start.time().minute());
    p->duration = static_cast<quint16>(minutes);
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
    timePeriod boost = m_boost;
    if (restorePeriod(saved.value(QStringLiteral("boost")), now, &boost)) {
        m_boost = boost;
        restored.append(QStringLiteral("boost until ") + m_boost.offTime());
    }
    timePeriod advance = m_advance;
    advance.day = static_cast<quint8>(1u << (now.date().dayOfWeek() - 1));
    const QJsonValue advanceOn = saved.value(QStringLiteral("advance")).toObject().value(QStringLiteral("on"));
    if (advanceOn.isBool() && restorePeriod(saved.value(QStringLiteral("advance")), now, &advance)) {
        m_advance = advance;
        m_advanceOn = advanceOn.toBool();
        restored.append(QStringLiteral("advance until ") + m_advance.offTime());
    }
    return restored;
}

QString timer::nextSwitchText()
{
    static const char *const dayNames[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    const QDateTime now = m_clock();
    const int m = minuteOfDay(now);
    const int weekday = now.date().dayOfWeek();
    QMutexLocker locker(&m_lock);
    // Today to the same weekday next week: a switch a week ahead is still found.
    std::vector<dayCoverage> week;
    week.reserve(7);
    for (int k = 0; k < 7; ++k)
        week.emplace_back(period, (weekday - 1 + k) % 7 + 1);
    const bool boosted = m_boost.isOn(now);
    const bool advanced = m_advance.isOn(now);
    const auto state = [&](int k, int x) {
        if (k == 0 && boosted && covers(m_boost, x))
            return true;
        if (k == 0 && advanced && covers(m_advance, x))
            return m_advanceOn;
        return week[static_cast<size_t>(k % 7)].on(x);
    };
    const bool current = state(0, m);
    for (int k = 0; k <= 7; ++k) {
        for (int x = k == 0 ? m + 1 : 0; x < minutesPerDay; ++x) {
            if (state(k, x) == current)
                continue;
            QString when = timePeriod::clockText(x);
            if (k > 0)
                when += QLatin1Char(' ') + QLatin1String(dayNames[(weekday - 1 + k) % 7]);
            return current ? QStringLiteral("On until ") + when : QStringLiteral("Off - on at ") + when;
        }
    }
    return current ? QStringLiteral("On") : QStringLiteral("Off");
}

bool timer::programmeOn(const QDateTime &at) const
{
    for (const timePeriod &p : period) {
        if (p.isOn(at))
            return true;
    }
    return false;
}
