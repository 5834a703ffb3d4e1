/*
 * Drives a whole installation for a test: simulator and controller run as two processes on one
 * temporary folder and share the same HESTAVAR_SYSROOT. The order is prepare(), startSimulator(),
 * startController(), as launch() runs them. Commands go to the simulator as text lines on its
 * standard input, and its JSON lines come back through collect() into `lines`. Waits accept and
 * return positions in that list, so a test can ask for what came after a given moment. A failed
 * launch leaves its reason in `problem`.
 */
#include "virtualInstallation.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <csignal>
#include <cstdio>

#include "childSignal.h"
#include "xmlConfig.h"

namespace
{

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Sets the text of every child `key` of `element`, adding one when there is none.
void setKey(QDomElement element, const QString &key, const QString &value)
{
    // QDomElement is a handle to a shared node, so changes made through this by-value parameter
    // reach the caller's document.
    bool found = false;
    for (QDomElement child : xmlConfig::children(element)) {
        if (xmlConfig::tag(child) != key)
            continue;
        while (child.hasChildNodes())
            child.removeChild(child.firstChild());
        child.appendChild(element.ownerDocument().createTextNode(value));
        found = true;
    }
    if (!found) {
        QDomElement child = element.ownerDocument().createElement(key);
        child.appendChild(element.ownerDocument().createTextNode(value));
        element.appendChild(child);
    }
}

void setKey(QDomElement element, const QString &key, int value)
{
    setKey(element, key, QString::number(value));
}

} // namespace

virtualInstallation::virtualInstallation(int budgetMs) : budget(budgetMs)
{
    clock.start();
    sim.setProgram(QStringLiteral(HESTAVAR_SIM_BIN));
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&sim, &QProcess::readyReadStandardOutput, [this]() { collect(); });
}

virtualInstallation::~virtualInstallation()
{
    // The controller goes first, as in stop(). The simulator is ended in this body because
    // `pending` and `lines`, which its output handler writes to, are destroyed before `sim`.
    control.reset();
    if (childSignal::send(sim, SIGKILL))
        sim.waitForFinished(5000);
}

QByteArray virtualInstallation::alwaysOn()
{
    // 127 is 1111111 in binary, one bit for each day of the week, and 1440 minutes from 0:00 are
    // 24 hours.
    return "<heatingtimer><period><title>All day</title><daymask>127</daymask><starthour>0</starthour>"
           "<startminute>0</startminute><duration>1440</duration></period></heatingtimer>\n";
}

QByteArray virtualInstallation::neverOn()
{
    return "<heatingtimer></heatingtimer>\n";
}

void virtualInstallation::configure(const QString &type, const QString &key, const QString &value)
{
    settings.append({ type, key, value });
}

bool virtualInstallation::prepare(const periods &p, const QByteArray &heatTimer, const QByteArray &waterTimer)
{
    if (!dir.isValid()) {
        problem = QStringLiteral("no temporary folder");
        return false;
    }
    QFile example(QStringLiteral(HESTAVAR_EXAMPLE_DIR "/config.xml"));
    QDomDocument doc;
    if (!example.open(QIODevice::ReadOnly) || !doc.setContent(&example)) {
        problem = QStringLiteral("cannot read %1").arg(example.fileName());
        return false;
    }
    for (QDomElement e : xmlConfig::children(doc.documentElement())) {
        // Telemetry has tests of its own; here its fixed ports would collide
        // between tests running side by side.
        if (xmlConfig::tag(e) == QLatin1String("sampler")) {
            doc.documentElement().removeChild(e);
            continue;
        }
        if (xmlConfig::tag(e) != QLatin1String("instrument"))
            continue;
        const QString type = e.attribute(QStringLiteral("type"));
        // An instrument of a type not named here keeps the example's values, unless configure()
        // names it, as launchFrostNight() does for bme280.
        if (type == QLatin1String("boilerswitchboard")) {
            setKey(e, QStringLiteral("period"), p.cardPoll);
        } else if (type == QLatin1String("controllogic")) {
            setKey(e, QStringLiteral("period"), p.logic);
            setKey(e, QStringLiteral("startupperiod"), p.startup);
            setKey(e, QStringLiteral("shutdownperiod"), p.shutdown);
            setKey(e, QStringLiteral("minofftime"), p.minOff);
            setKey(e, QStringLiteral("minontime"), p.minOn);
        } else if (type == QLatin1String("valve")) {
            setKey(e, QStringLiteral("period"), p.logic);
        } else if (type == QLatin1String("ds18b20")) {
            setKey(e, QStringLiteral("sampleperiod"), p.sensors);
        }
        // Settings come after the periods and in the order of the configure() calls, so they
        // override a period, and the last one for a key wins. A type that matches no instrument
        // changes nothing and reports no error.
        for (const setting &s : qAsConst(settings)) {
            if (s.type == type)
                setKey(e, s.key, s.value);
        }
    }
    QDir().mkpath(dir.filePath(QStringLiteral("sysroot")));
    QDir().mkpath(dir.filePath(QStringLiteral("state")));
    if (!writeFile(dir.filePath(QStringLiteral("config.xml")), doc.toByteArray())
        || !writeFile(dir.filePath(QStringLiteral("heatTimer.xml")), heatTimer)
        || !writeFile(dir.filePath(QStringLiteral("waterTimer.xml")), waterTimer)) {
        problem = QStringLiteral("cannot write the configuration into %1").arg(dir.path());
        return false;
    }
    return true;
}

bool virtualInstallation::startSimulator(const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HESTAVAR_SYSROOT"), dir.filePath(QStringLiteral("sysroot")));
    sim.setProcessEnvironment(env);
    sim.setWorkingDirectory(dir.path());
    // A test killed by its timeout closes the pipe, and the simulator goes with it.
    sim.setArguments(QStringList { QStringLiteral("--quit-at-end-of-input") } + args);
    sim.start();
    if (!sim.waitForStarted(20000)) {
        problem = QStringLiteral("hestavar-sim did not start: %1").arg(sim.errorString());
        return false;
    }
    // The search starts at position 0, so a ready line that arrived before this call still counts.
    if (waitFor([](const QJsonObject &o) { return o.value(QStringLiteral("event")) == QStringLiteral("ready"); }, 20000)
        < 0) {
        problem = QStringLiteral("hestavar-sim did not report ready");
        return false;
    }
    return true;
}

bool virtualInstallation::startController(const QMap<QString, QString> &environment)
{
    control = std::make_unique<systemProcess>(QStringLiteral(HESTAVAR_BIN));
    control->setWorkingDirectory(dir.path());
    control->setEnvironment(QStringLiteral("HESTAVAR_SYSROOT"), dir.filePath(QStringLiteral("sysroot")));
    control->setEnvironment(QStringLiteral("HESTAVAR_STATE_DIR"), dir.filePath(QStringLiteral("state")));
    control->setEnvironment(environment);
    if (!control->start({ QStringLiteral("-c"), dir.path() + QLatin1Char('/') })) {
        problem = QStringLiteral("hestavar did not start");
        return false;
    }
    return true;
}

bool virtualInstallation::launch(const periods &p, const QByteArray &heatTimer, const QByteArray &waterTimer,
    const QStringList &simArgs, const QStringList &commands)
{
    if (!prepare(p, heatTimer, waterTimer) || !startSimulator(simArgs))
        return false;
    // These are sent without waiting for an answer; a caller that needs the effect confirmed first
    // uses inject(), as launchUnreadableBoilerCard() does.
    for (const QString &command : commands)
        send(command);
    return startController();
}

bool virtualInstallation::launchDemand(const periods &p, const QString &thermostat, const QByteArray &otherTimer)
{
    // For "room" the heating programme is on all day, the water programme is `otherTimer`, the
    // room thermostat is closed and the tank's open. With "tank" both pairs swap, and any other
    // value takes that branch too.
    const bool heating = thermostat == QLatin1String("room");
    if (!launch(p, heating ? alwaysOn() : otherTimer, heating ? otherTimer : alwaysOn(),
            { QStringLiteral("--tank"), QStringLiteral("60") },
            { QStringLiteral("thermostat %1 closed").arg(thermostat),
                QStringLiteral("thermostat %1 open").arg(heating ? QStringLiteral("tank") : QStringLiteral("room")) }))
        return false;
    if (waitForRelay(QStringLiteral("boiler"), true, 30000) < 0) {
        problem = QStringLiteral("the boiler never started");
        return false;
    }
    return true;
}

int virtualInstallation::launchUnreadableBoilerCard(const periods &p)
{
    if (!prepare(p, alwaysOn(), neverOn()) || !startSimulator({ QStringLiteral("--room"), QStringLiteral("15") }))
        return -1;
    send(QStringLiteral("thermostat room closed"));
    if (inject(QStringLiteral("fault card1 ff")) < 0) {
        problem = QStringLiteral("hestavar-sim did not report the card's fault");
        return -1;
    }
    // The count of lines so far is the position the next line will get, so a wait from here skips
    // everything before the controller's start.
    const int from = events().size();
    return startController() ? from : -1;
}

bool virtualInstallation::launchFrostNight(const periods &p, const QByteArray &heatTimer, const QByteArray &waterTimer)
{
    // Must come before launch(), whose prepare() reads the settings. The room starts at 6 C, 1 K
    // above frostTemp, so at about 0.4 K a second it crosses the limit after some 2.5 s.
    configure(QStringLiteral("controllogic"), QStringLiteral("frostkey"), QStringLiteral("SysTemperature"));
    configure(QStringLiteral("controllogic"), QStringLiteral("frosttemp"), QString::number(frostTemp));
    configure(QStringLiteral("bme280"), QStringLiteral("period"), QStringLiteral("500"));
    return launch(p, heatTimer, waterTimer,
        { QStringLiteral("--scale"), QStringLiteral("1800"), QStringLiteral("--outside"), QStringLiteral("-15"),
            QStringLiteral("--room"), QStringLiteral("6"), QStringLiteral("--tank"), QStringLiteral("60") },
        { QStringLiteral("thermostat room open"), QStringLiteral("thermostat tank open"),
            QStringLiteral("fault thermostat missing") });
}

int virtualInstallation::waitForFrostHeat(int *pumpOn)
{
    const int pump = waitForRelay(QStringLiteral("pump"), true, 30000);
    if (pumpOn)
        *pumpOn = pump;
    if (pump < 0) {
        problem = QStringLiteral("nothing ran in the frost");
        return -1;
    }
    // frostTemp is formatted with one decimal and its point escaped, so the pattern ends in "below
    // 5\.0 C$": a message ending in "active: 4.9 C below 5.0 C" matches, as does one with "-0.3
    // C".
    if (!controllerLogged(
            QRegularExpression(QStringLiteral("^Alarm raised - Frost protection active: -?\\d+\\.\\d C below %1 C$")
                    .arg(QRegularExpression::escape(QString::number(frostTemp, 'f', 1)))))) {
        problem = QStringLiteral("no frost alarm");
        return -1;
    }
    // Searching from the pump's line means that a boiler line ahead of it is not accepted.
    const int boiler = waitForRelay(QStringLiteral("boiler"), true, 20000, pump);
    if (boiler < 0)
        problem = QStringLiteral("the boiler never fired in the frost");
    return boiler;
}

void virtualInstallation::send(const QString &command)
{
    sim.write(command.toUtf8() + '\n');
}

int virtualInstallation::inject(const QString &command, int ms)
{
    // Taken before sending, so an older fault line cannot satisfy the wait. "fault card1 ff" waits
    // for target "card1" with active true, "clear card1" for the same target with active false.
    const int from = events().size();
    const bool active = command.startsWith(QLatin1String("fault"));
    const QString target = command.section(QLatin1Char(' '), 1, 1);
    send(command);
    return waitFor(
        [&](const QJsonObject &o) {
            return o.value(QStringLiteral("event")) == QStringLiteral("fault")
                && o.value(QStringLiteral("target")).toString() == target
                && o.value(QStringLiteral("active")).toBool() == active;
        },
        ms, from);
}

bool virtualInstallation::controllerLogged(const QString &text, int ms)
{
    // Escaped and anchored at both ends, the text has to be the whole message; a plain pattern may
    // match within one.
    return controllerLogged(
        QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(text))), ms);
}

bool virtualInstallation::controllerLogged(const QRegularExpression &pattern, int ms)
{
    // All messages so far are searched, so one logged before this call counts at once. Without a
    // controller the answer is false with no waiting.
    return control && QTest::qWaitFor([&]() { return !control->messages().filter(pattern).isEmpty(); }, within(ms));
}

int virtualInstallation::command(const QString &command, int ms)
{
    // Starting from the current end keeps an earlier, identical command from being taken for this
    // one.
    const int from = events().size();
    send(command);
    return waitFor(
        [&](const QJsonObject &o) {
            return o.value(QStringLiteral("event")) == QStringLiteral("command")
                && o.value(QStringLiteral("command")).toString() == command;
        },
        ms, from);
}

bool virtualInstallation::writeProgramme(const QString &file, const QByteArray &content)
{
    const QString path = dir.filePath(file);
    // The content is complete under a name such as heatTimer.xml.new before the rename, so a
    // reader finds either the old file or the new one whole. std::rename replaces an existing
    // target, which QFile::rename refuses to do.
    const QString next = path + QStringLiteral(".new");
    QFile::remove(next);
    return writeFile(next, content) && std::rename(qPrintable(next), qPrintable(path)) == 0;
}

void virtualInstallation::endInput()
{
    // The simulator runs with --quit-at-end-of-input, so this also asks it to end, and no further
    // command can be sent.
    sim.closeWriteChannel();
}

void virtualInstallation::collect()
{
    // Output arrives in arbitrary pieces. After {"a":1} with its newline and then {"b", the first
    // becomes an entry and {"b" stays in `pending` until the rest comes.
    pending += sim.readAllStandardOutput();
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QJsonObject o = QJsonDocument::fromJson(pending.left(end)).object();
        pending.remove(0, end + 1);
        // Text that is not a JSON object parses to an empty one and takes no position. `lines` is
        // only appended to, so positions handed out earlier stay valid.
        if (!o.isEmpty())
            lines.append(o);
    }
}

QList<QJsonObject> virtualInstallation::events(const QString &event)
{
    // Takes in output not yet handled, so events().size() is up to date. With a filter, indexes in
    // the result are not positions for waitFor(), which counts all lines.
    collect();
    if (event.isEmpty())
        return lines;
    QList<QJsonObject> found;
    for (const QJsonObject &o : qAsConst(lines)) {
        if (o.value(QStringLiteral("event")).toString() == event)
            found.append(o);
    }
    return found;
}

int virtualInstallation::within(int ms) const
{
    // With a budget of 100000 ms and 95000 used, a request for 20000 gives 5000; once the budget
    // is spent it gives 0, never a negative time.
    return static_cast<int>(qBound<qint64>(0, budget - clock.elapsed(), ms));
}

int virtualInstallation::waitFor(const std::function<bool(const QJsonObject &)> &match, int ms, int from)
{
    // Each poll scans again from `from`, that line included, and the earliest match wins, so
    // `match` can see a line many times. Even with no time left the check runs once and finds a
    // line already there.
    int found = -1;
    const bool matched = QTest::qWaitFor(
        [&]() {
            collect();
            for (int i = from; i < lines.size(); ++i) {
                if (match(lines.at(i))) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        within(ms));
    return matched ? found : -1;
}

int virtualInstallation::waitForRelay(const QString &role, bool on, int ms, int from)
{
    return waitFor(
        [&](const QJsonObject &o) {
            return o.value(QStringLiteral("event")) == QStringLiteral("relay")
                && o.value(QStringLiteral("role")).toString() == role && o.value(QStringLiteral("on")).toBool() == on;
        },
        ms, from);
}

int virtualInstallation::waitForThermostat(const QString &name, bool closed, int ms, int from)
{
    return waitFor(
        [&](const QJsonObject &o) {
            return o.value(QStringLiteral("event")) == QStringLiteral("thermostat")
                && o.value(QStringLiteral("name")).toString() == name
                && o.value(QStringLiteral("closed")).toBool() == closed;
        },
        ms, from);
}

QJsonObject virtualInstallation::status(int ms)
{
    const int from = events().size();
    send(QStringLiteral("status"));
    const int at = waitFor(
        [](const QJsonObject &o) { return o.value(QStringLiteral("event")) == QStringLiteral("state"); }, ms, from);
    return at < 0 ? QJsonObject() : lines.at(at);
}

QMap<QString, bool> virtualInstallation::relays(int ms)
{
    QMap<QString, bool> states;
    const QJsonObject r = status(ms).value(QStringLiteral("relays")).toObject();
    for (auto it = r.begin(); it != r.end(); ++it)
        states.insert(it.key(), it.value().toBool());
    return states;
}

bool virtualInstallation::settle(int ms)
{
    send(QStringLiteral("thermostat room open"));
    send(QStringLiteral("thermostat tank open"));
    const int limit = within(ms);
    QElapsedTimer waited;
    waited.start();
    // A status line four times a second is plenty against an overrun of seconds.
    do {
        const QMap<QString, bool> r = relays(static_cast<int>(qMax<qint64>(1, limit - waited.elapsed())));
        // value() gives false for a missing key, so without the isEmpty() test an unanswered
        // status would pass for both relays being off.
        if (!r.isEmpty() && !r.value(QStringLiteral("pump")) && !r.value(QStringLiteral("boiler")))
            return true;
        QTest::qWait(250);
    } while (waited.elapsed() < limit);
    return false;
}

QList<QJsonObject> virtualInstallation::safetyFaults()
{
    QList<QJsonObject> found;
    for (const QJsonObject &o : events(QStringLiteral("fault"))) {
        if (o.value(QStringLiteral("fault")).toString() == QLatin1String("boilerWithoutPump"))
            found.append(o);
    }
    return found;
}

bool virtualInstallation::simulatorRunning() const
{
    return sim.state() == QProcess::Running;
}

// The controller goes first, so it keeps its simulated house until it has exited. The limits do
// not pass through within(), so a spent budget does not cut the shutdown short.
bool virtualInstallation::stop()
{
    bool clean = true;
    if (control) {
        int code = -1;
        // A controller that ended earlier is not signalled; its exit code is only fetched, and
        // anything but 0 still makes the result false.
        if (control->running())
            clean = control->terminate(20000, &code) && code == 0;
        else
            clean = control->waitForFinished(0, &code) && code == 0;
    }
    if (childSignal::send(sim, SIGTERM)) {
        // `clean` stands last so that a controller failure does not skip waiting for the
        // simulator.
        clean = sim.waitForFinished(20000) && sim.exitStatus() == QProcess::NormalExit && sim.exitCode() == 0 && clean;
    }
    collect();
    return clean;
}
