#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <csignal>

#include "houseChecks.h"
#include "plantInvariants.h"
#include "virtualInstallation.h"

// The virtual house under random weather of its own: thermostats, programmes
// rewritten on disk, silent cards, pressure drops, stop signals and restarts.
// Whatever happens, the plant's invariants must hold in the simulator's lines.
// HESTAVAR_PLANT_SEED repeats a run; HESTAVAR_PLANT_SECONDS makes it longer
// (scripts/soak runs it for hours).
class tst_housePlantRandom : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void invariantsHold();

private:
    enum class action { roomThermostat, tankThermostat, heatProgramme, waterProgramme, trouble, stop, crash };

    // A trouble of the plant: a silent card, a card answering 0xFF or reading
    // short, a pressure drop or a pressure that flickers, a frost sensor that
    // fails while it reads cold, one at a time, for a random while, with calm in
    // between so that the boiler has its runs.
    struct trouble {
        QString begin;
        QString end;
        // The pressure goes low for 8 s and good for 2, over and over.
        bool flicker = false;
        // A fault that follows `begin` a few seconds later, and its end. The
        // thermostats stay open meanwhile, so that the frost protection alone
        // may fire the boiler and its end shows in the relay lines.
        QString then = QString();
        QString thenEnd = QString();
        bool active = false;
        qint64 until = 0;
        qint64 phaseUntil = 0;
        bool phaseLow = false;
        qint64 thenAt = -1;
    };

    static quint32 seed();
    static int seconds();
    // One programme: on all day, off all day, or on for the next minute only
    // (its two edges fall within the run).
    static QByteArray programme(QRandomGenerator &random);
    action pick();
    // A stop signal, sometimes with the boiler card silent or a second signal,
    // the controller's end, and a new start at any moment, sometimes stopped
    // again while it starts. False (with `failure`) when the controller did not
    // end as it must or did not start again.
    bool stopAndRestart();
    // SIGKILL and a new start at once, up to three times in a row (a crash loop).
    bool crashLoop();
    bool restart();
    bool troubled() const;
    // Whether a trouble under way holds the thermostats open.
    bool thermostatsHeld() const;
    // Begins `t` when no other trouble is on and the calm has lasted, or ends it.
    void toggle(trouble &t);
    // The next phase of a flickering pressure, when its time has come.
    void flick(trouble &t);
    // The fault that follows a trouble's beginning, when its time has come.
    void follow(trouble &t);
    // Milliseconds to the next phase of a flicker under way; -1 without one.
    qint64 nextFlick() const;
    plantInvariants::limits limits() const;
    // One line of figures (the "summary" at the end, a "progress" line every
    // ten minutes of a long run); the violations in the lines so far.
    QList<plantInvariants::violation> report(const char *what, const QList<QJsonObject> &lines);
    // The simulator's lines and every controller's log so far into files named
    // by the seed beside the test program, their paths printed: a violation's
    // story often began long before the lines around it.
    void keepLogs(const QList<QJsonObject> &lines);

    std::unique_ptr<virtualInstallation> house;
    QRandomGenerator random;
    QElapsedTimer clock;
    virtualInstallation::periods p;
    QString failure;
    quint32 runSeed = 0;
    // The logs of the controllers that ran before the current one.
    QStringList earlierControllers;
    // Violations already written to the log.
    QSet<QString> told;
    qint64 calmFrom = 0;
    static constexpr qint64 calmMs = 15000;
    static constexpr int stopDeadlineMs = 4000;
    static constexpr int staleAfterMs = 5000;
    QList<trouble> troubles { { QStringLiteral("fault thermostat missing"),
                                  QStringLiteral("clear thermostat missing") },
        { QStringLiteral("fault card1 missing"), QStringLiteral("clear card1 missing") },
        { QStringLiteral("pressure 0.1"), QStringLiteral("pressure 1.2") },
        { QStringLiteral("fault thermostat ff"), QStringLiteral("clear thermostat ff") },
        { QStringLiteral("fault card1 ff"), QStringLiteral("clear card1 ff") },
        { QStringLiteral("fault card1 shortread"), QStringLiteral("clear card1 shortread") },
        { QStringLiteral("note flicker"), QStringLiteral("note flicker end"), true },
        // Below the frost temperature, then gone: the frost protection runs, then must end.
        { QStringLiteral("sensor return 2"), QStringLiteral("sensor return auto"), false,
            QStringLiteral("fault return crc"), QStringLiteral("clear return crc") },
        { QStringLiteral("sensor return 2"), QStringLiteral("sensor return auto"), false,
            QStringLiteral("fault return missing"), QStringLiteral("clear return missing") } };
    static constexpr qint64 flickerLowMs = 8000;
    static constexpr qint64 flickerGoodMs = 2000;
    // Logged once the controller runs its workers: the stops and crashes of the
    // menu come after it (a stop during the start is a case of its own).
    static const QString ready;
};

plantInvariants::limits tst_housePlantRandom::limits() const
{
    plantInvariants::limits l = p.limits();
    l.offlineAfter = 3;
    l.staleAfterMs = staleAfterMs;
    return l;
}

QList<plantInvariants::violation> tst_housePlantRandom::report(const char *what, const QList<QJsonObject> &lines)
{
    const QList<plantInvariants::violation> violations = plantInvariants(limits()).check(lines);
    int simulatorFaults = 0;
    for (const QJsonObject &o : lines) {
        if (o.value(QStringLiteral("fault")) == QStringLiteral("boilerWithoutPump"))
            ++simulatorFaults;
    }
    qInfo("plant %s: seed %u, %lld s, events %d, boiler starts %d, violations %d", what, runSeed,
        static_cast<long long>(clock.elapsed() / 1000), static_cast<int>(lines.size()),
        plantInvariants::boilerStarts(lines), static_cast<int>(violations.size()) + simulatorFaults);
    // The lines around each violation go to the log in full (a failure message
    // is cut short), each once, as soon as a long run finds it.
    for (const plantInvariants::violation &v : violations) {
        const QString id = v.rule + QString::number(v.index);
        if (!told.contains(id)) {
            told.insert(id);
            qWarning("seed %u: %s", runSeed, qPrintable(plantInvariants::describe(lines, v)));
        }
    }
    if (!violations.isEmpty() || simulatorFaults > 0)
        keepLogs(lines);
    return violations;
}

void tst_housePlantRandom::keepLogs(const QList<QJsonObject> &lines)
{
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString simPath = dir.filePath(QStringLiteral("plant-%1-sim.jsonl").arg(runSeed));
    const QString controllerPath = dir.filePath(QStringLiteral("plant-%1-controller.log").arg(runSeed));
    QFile sim(simPath);
    QFile controller(controllerPath);
    if (!sim.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !controller.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning("seed %u: cannot write the logs into %s", runSeed, qPrintable(dir.path()));
        return;
    }
    for (const QJsonObject &o : lines)
        sim.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
    for (const QString &line : earlierControllers + house->controller().lines())
        controller.write(line.toUtf8() + '\n');
    qWarning("seed %u: simulator lines in %s, controller log in %s", runSeed, qPrintable(simPath),
        qPrintable(controllerPath));
}

const QString tst_housePlantRandom::ready = QStringLiteral("Starting system");

quint32 tst_housePlantRandom::seed()
{
    bool ok = false;
    const quint32 given = qEnvironmentVariable("HESTAVAR_PLANT_SEED").toUInt(&ok);
    return ok ? given : QRandomGenerator::global()->generate();
}

int tst_housePlantRandom::seconds()
{
    bool ok = false;
    const int given = qEnvironmentVariableIntValue("HESTAVAR_PLANT_SECONDS", &ok);
    return ok && given > 0 ? given : 120;
}

QByteArray tst_housePlantRandom::programme(QRandomGenerator &random)
{
    // On more often than not, so that the thermostats' calls are heard.
    switch (random.bounded(4)) {
    case 0:
    case 1:
        return virtualInstallation::alwaysOn();
    case 2:
        return virtualInstallation::neverOn();
    default:
        break;
    }
    const QTime next = QTime::currentTime().addSecs(60);
    return QStringLiteral("<heatingtimer><period><title>Next minute</title><daymask>127</daymask>"
                          "<starthour>%1</starthour><startminute>%2</startminute><duration>1</duration>"
                          "</period></heatingtimer>\n")
        .arg(next.hour())
        .arg(next.minute())
        .toUtf8();
}

tst_housePlantRandom::action tst_housePlantRandom::pick()
{
    // Weights: mostly the household, now and then the plant's troubles.
    static const QList<QPair<action, int>> weights { { action::roomThermostat, 6 }, { action::tankThermostat, 5 },
        { action::heatProgramme, 2 }, { action::waterProgramme, 2 }, { action::trouble, 3 }, { action::stop, 1 },
        { action::crash, 1 } };
    int total = 0;
    for (const auto &w : weights)
        total += w.second;
    int r = random.bounded(total);
    for (const auto &w : weights) {
        if (r < w.second)
            return w.first;
        r -= w.second;
    }
    return action::roomThermostat;
}

void tst_housePlantRandom::toggle(trouble &t)
{
    if (t.active) {
        // A following fault runs its course: what it must cause comes late.
        if (!t.then.isEmpty() && clock.elapsed() < t.until)
            return;
        t.active = false;
        calmFrom = clock.elapsed();
        if (t.flicker)
            house->send(QStringLiteral("pressure 1.2"));
        house->send(t.end);
        // The following fault ends after the reading is back, if it came at all.
        if (!t.then.isEmpty() && t.thenAt < 0)
            house->send(t.thenEnd);
        t.thenAt = -1;
        return;
    }
    if (troubled() || clock.elapsed() - calmFrom < calmMs)
        return;
    t.active = true;
    // A flicker needs a few of its cycles before the lockout may come; a
    // following fault needs its reaction time.
    t.until = clock.elapsed() + (t.flicker ? 15000 + random.bounded(25000) : 2000 + random.bounded(14000));
    if (!t.then.isEmpty()) {
        t.thenAt = clock.elapsed() + 3000 + random.bounded(4000);
        t.until = t.thenAt + staleAfterMs + 6000 + random.bounded(10000);
        house->send(QStringLiteral("thermostat room open"));
        house->send(QStringLiteral("thermostat tank open"));
    }
    house->send(t.begin);
    if (t.flicker) {
        t.phaseLow = false;
        t.phaseUntil = clock.elapsed();
        flick(t);
    }
}

void tst_housePlantRandom::flick(trouble &t)
{
    if (!t.active || !t.flicker || clock.elapsed() < t.phaseUntil)
        return;
    t.phaseLow = !t.phaseLow;
    t.phaseUntil = clock.elapsed() + (t.phaseLow ? flickerLowMs : flickerGoodMs);
    house->send(t.phaseLow ? QStringLiteral("pressure 0.1") : QStringLiteral("pressure 1.2"));
}

void tst_housePlantRandom::follow(trouble &t)
{
    if (!t.active || t.thenAt < 0 || clock.elapsed() < t.thenAt)
        return;
    t.thenAt = -1;
    house->send(t.then);
}

qint64 tst_housePlantRandom::nextFlick() const
{
    for (const trouble &t : troubles) {
        if (t.active && t.flicker)
            return qMax<qint64>(0, t.phaseUntil - clock.elapsed());
    }
    return -1;
}

bool tst_housePlantRandom::troubled() const
{
    for (const trouble &t : troubles) {
        if (t.active)
            return true;
    }
    return false;
}

bool tst_housePlantRandom::thermostatsHeld() const
{
    for (const trouble &t : troubles) {
        if (t.active && !t.then.isEmpty())
            return true;
    }
    return false;
}

bool tst_housePlantRandom::stopAndRestart()
{
    // The boiler card silent at the stop: the stop cannot be confirmed while it
    // lasts, and ends with exit status 1 when it outlasts the deadline.
    const bool silentCard = !troubled() && random.bounded(4) == 0;
    const int silentMs = static_cast<int>(random.bounded(2 * stopDeadlineMs));
    if (silentCard)
        house->inject(QStringLiteral("fault card1 missing"));
    house->mark(QStringLiteral("stop"));
    house->controller().signal(SIGTERM);
    if (random.bounded(3) == 0) {
        QTest::qWait(static_cast<int>(random.bounded(p.shutdown)));
        house->mark(QStringLiteral("second stop"));
        house->controller().signal(SIGTERM);
    }
    if (silentCard) {
        QTest::qWait(silentMs);
        house->inject(QStringLiteral("clear card1 missing"));
    }
    // A boiler card that cannot be read (silent, or a trouble of card1) never
    // confirms the boiler off: the stop then ends at its deadline with status 1.
    bool unconfirmable = silentCard;
    for (const trouble &t : troubles)
        unconfirmable = unconfirmable || (t.active && t.begin.startsWith(QLatin1String("fault card1")));
    int code = -1;
    const bool ended = house->controller().waitForFinished(stopDeadlineMs + p.shutdown + 20000, &code);
    if (!ended || (code != 0 && !(unconfirmable && code == 1))) {
        failure = QStringLiteral("the controller did not end as it must after a stop signal (exit code %1)").arg(code);
        return false;
    }
    // A restart at any moment: the new controller knows the boiler's last stop.
    QTest::qWait(static_cast<int>(random.bounded(p.minOff + 2000)));
    if (!restart())
        return false;
    if (random.bounded(4) != 0)
        return true;
    // A stop while it starts, then a start that is left to run.
    if (!QTest::qWaitFor([this]() { return !house->controller().lines().isEmpty(); }, 20000)) {
        failure = QStringLiteral("the new controller logged nothing");
        return false;
    }
    QTest::qWait(static_cast<int>(random.bounded(1500)));
    house->mark(QStringLiteral("stop"));
    house->controller().signal(SIGTERM);
    // The boiler card that cannot be read now could not be read then either.
    if (!house->controller().waitForFinished(stopDeadlineMs + p.shutdown + 20000, &code)
        || (code != 0 && !(unconfirmable && code == 1))) {
        failure = QStringLiteral("a stop during the start did not end cleanly (exit code %1)").arg(code);
        return false;
    }
    return restart();
}

bool tst_housePlantRandom::crashLoop()
{
    const int crashes = 1 + static_cast<int>(random.bounded(3));
    for (int i = 0; i < crashes; ++i) {
        int code = 0;
        house->mark(QStringLiteral("crash"));
        house->controller().terminate(10000, &code, SIGKILL);
        QTest::qWait(static_cast<int>(random.bounded(3000)));
        if (!restart())
            return false;
        QTest::qWait(2000 + static_cast<int>(random.bounded(6000)));
    }
    return true;
}

bool tst_housePlantRandom::restart()
{
    earlierControllers += house->controller().lines();
    const int mark = house->mark(QStringLiteral("start"));
    const QList<QJsonObject> lines = house->events();
    earlierControllers << QStringLiteral("---- controller started at simulator time %1 ms")
                              .arg(mark >= 0 ? lines.at(mark).value(QStringLiteral("t")).toDouble() : -1.0);
    if (!house->startController()) {
        failure = house->error();
        return false;
    }
    return true;
}

void tst_housePlantRandom::invariantsHold()
{
    const quint32 s = seed();
    runSeed = s;
    const int runSeconds = seconds();
    random.seed(s);
    qInfo("plant seed %u for %d s (HESTAVAR_PLANT_SEED=%u repeats it)", s, runSeconds, s);

    p.cardPoll = 200;
    p.logic = 200;
    p.startup = 1000;
    p.shutdown = 3000;
    p.minOff = 4000;
    p.minOn = 1500;
    house = std::make_unique<virtualInstallation>(runSeconds * 1000 + 120000);
    house->configure(QStringLiteral("boilerswitchboard"), QStringLiteral("offlineafter"), QStringLiteral("3"));
    house->configure(QStringLiteral("controllogic"), QStringLiteral("stopdeadline"), QString::number(stopDeadlineMs));
    house->configure(QStringLiteral("controllogic"), QStringLiteral("staleafter"), QString::number(staleAfterMs));
    QVERIFY2(house->launch(p, virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn(),
                 { QStringLiteral("--tank"), QStringLiteral("50") },
                 { QStringLiteral("thermostat room open"), QStringLiteral("thermostat tank open") }),
        qPrintable(house->error()));

    constexpr qint64 progressEveryMs = 600000;
    qint64 nextProgress = progressEveryMs;
    clock.start();
    while (clock.elapsed() < runSeconds * 1000LL) {
        if (clock.elapsed() >= nextProgress) {
            report("progress", house->events());
            nextProgress += progressEveryMs;
        }
        if (!house->controller().running()) {
            failure = QStringLiteral("the controller ended by itself");
            break;
        }
        const action a = pick();
        // Thermostats call for heat a little more often than not, so the boiler has work.
        const bool closed = random.bounded(5) < 3;
        switch (a) {
        case action::roomThermostat:
        case action::tankThermostat:
            if (thermostatsHeld())
                break;
            house->send(QStringLiteral("thermostat %1 %2")
                    .arg(a == action::roomThermostat ? QStringLiteral("room") : QStringLiteral("tank"),
                        closed ? QStringLiteral("closed") : QStringLiteral("open")));
            break;
        case action::heatProgramme:
        case action::waterProgramme:
            house->writeProgramme(
                a == action::heatProgramme ? QStringLiteral("heatTimer.xml") : QStringLiteral("waterTimer.xml"),
                programme(random));
            break;
        case action::trouble:
            toggle(troubles[static_cast<int>(random.bounded(troubles.size()))]);
            break;
        case action::stop:
            // Not while the pressure flickers: the stop's waits would stretch its
            // beat. Nor while a frost sensor fails: a new controller has never
            // read it, and its staleness would go untested.
            if (house->controller().messages().contains(ready) && nextFlick() < 0 && !thermostatsHeld())
                stopAndRestart();
            break;
        case action::crash:
            if (house->controller().messages().contains(ready) && !thermostatsHeld())
                crashLoop();
            break;
        }
        if (!failure.isEmpty())
            break;
        for (trouble &t : troubles) {
            if (t.active && clock.elapsed() >= t.until)
                toggle(t);
            flick(t);
            follow(t);
        }
        // Mostly short steps, now and then long enough for delays to run out;
        // a flicker keeps its own beat.
        qint64 step = random.bounded(8) == 0 ? 4000 + random.bounded(8000) : 200 + random.bounded(2500);
        const qint64 flickIn = nextFlick();
        if (flickIn >= 0)
            step = qMin(step, flickIn + 1);
        QTest::qWait(static_cast<int>(step));
    }

    house->send(QStringLiteral("clear all"));
    house->send(QStringLiteral("sensor return auto"));
    house->send(QStringLiteral("pressure 1.2"));
    house->controllerLogged(ready, 60000);
    const bool settled = house->settle(60000);
    const bool stopped = house->stop();

    const QList<QJsonObject> lines = house->events();
    const QList<plantInvariants::violation> violations = report("summary", lines);
    const int simulatorFaults = house->safetyFaults().size();

    QStringList rules;
    for (const plantInvariants::violation &v : violations)
        rules << v.rule;
    const QString header = QStringLiteral("seed %1 (HESTAVAR_PLANT_SEED=%1 repeats it): ").arg(s);
    if (!failure.isEmpty() || !stopped || !settled)
        keepLogs(lines);
    QVERIFY2(failure.isEmpty(), qPrintable(header + failure));
    QVERIFY2(violations.isEmpty(), qPrintable(header + rules.join(QStringLiteral("; "))));
    QVERIFY2(
        simulatorFaults == 0, qPrintable(header + QStringLiteral("the simulator saw the boiler without the pump")));
    QVERIFY2(settled, qPrintable(header + QStringLiteral("the plant did not come to rest at the end")));
    QVERIFY2(stopped, qPrintable(header + QStringLiteral("the programs did not stop cleanly")));
}

QTEST_MAIN(tst_housePlantRandom)
#include "tst_housePlantRandom.moc"
