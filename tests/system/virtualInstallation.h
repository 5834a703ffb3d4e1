#ifndef VIRTUALINSTALLATION_H
#define VIRTUALINSTALLATION_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "plantInvariants.h"
#include "systemProcess.h"

// The controller and hestavar-sim run together on a temporary copy of
// examples/virtual-house, with short periods, for whole-installation tests.
// The simulator's JSON lines are collected as they arrive. All waits together
// stay within one budget, so a test that goes wrong still ends in bounded time.
class virtualInstallation
{
public:
    // Periods in milliseconds written into the copy of config.xml.
    struct periods {
        int cardPoll = 200;
        int logic = 200;
        int startup = 2000;
        int shutdown = 3000;
        int sensors = 1000;
        // Anti-cycling would hold the boiler for minutes: off unless a test asks.
        int minOff = 0;
        int minOn = 0;
        // The example's own periods, as an installer would leave them.
        static periods standard() { return { 1000, 1000, 10000, 60000, 5000, 180000, 120000 }; }
        // What the plant checker holds a controller on these periods to.
        plantInvariants::limits limits() const
        {
            plantInvariants::limits l;
            l.overrunMs = shutdown;
            l.minOffMs = minOff;
            l.minOnMs = minOn;
            l.cardPollMs = cardPoll;
            l.logicMs = logic;
            return l;
        }
    };

    explicit virtualInstallation(int budgetMs = 100000);
    ~virtualInstallation();

    // A programme that is on all day, every day, and one that is never on.
    static QByteArray alwaysOn();
    static QByteArray neverOn();

    // A key of every element of `type` (an instrument's type attribute) to
    // set on top of the periods; call before prepare().
    void configure(const QString &type, const QString &key, const QString &value);
    // Copies the example with `p` and the two programmes; false (with error()) on failure.
    bool prepare(const periods &p, const QByteArray &heatTimer, const QByteArray &waterTimer);
    // Starts hestavar-sim with `args` and waits for its "ready" line.
    bool startSimulator(const QStringList &args);
    // Starts hestavar on the copy; `environment` is added to the offscreen one.
    bool startController(const QMap<QString, QString> &environment = {});
    // All of it: prepare(), startSimulator(), the `commands` that set the house
    // up before the controller sees it, and startController().
    bool launch(const periods &p, const QByteArray &heatTimer, const QByteArray &waterTimer, const QStringList &simArgs,
        const QStringList &commands);

    // The scenes that several tests start from, each all of it from prepare() on.
    // A demand running: `thermostat` ("room" or "tank") calling with its programme
    // on all day, the other satisfied with the programme `otherTimer` (the tank at
    // 60 C), and the boiler fired; false (with error()) otherwise.
    bool launchDemand(const periods &p, const QString &thermostat, const QByteArray &otherTimer = neverOn());
    // The room calling (15 C) with the heating on all day, and the boiler's card
    // answering every read with 0xFF before the controller starts; the position
    // in events() of the controller's start, or -1 (with error()).
    int launchUnreadableBoilerCard(const periods &p);
    // The frost temperature of a frost night.
    static constexpr double frostTemp = 5.0;
    // A frost night in an empty house: the controller's own sensor hangs in the
    // room, at 6 C and losing about 0.4 K a second (-15 C outside, half an hour a
    // second); the thermostats are satisfied and their card silent.
    bool launchFrostNight(const periods &p, const QByteArray &heatTimer, const QByteArray &waterTimer);
    // Waits for the frost protection to run the pump, raise its alarm and fire
    // the boiler; the boiler's line, or -1 (with error()). `pumpOn` gets the pump's.
    int waitForFrostHeat(int *pumpOn = nullptr);

    void send(const QString &command);
    // Sends "fault ..." or "clear ..." for one target and waits for the fault
    // line it starts; its position, or -1.
    int inject(const QString &command, int ms = 10000);
    // Waits until the controller has logged the message `text`, or one `pattern` matches.
    bool controllerLogged(const QString &text, int ms = 20000);
    bool controllerLogged(const QRegularExpression &pattern, int ms = 20000);
    // Sends `command` and waits for the simulator's line of it; its position, or -1.
    int command(const QString &command, int ms = 10000);
    // Puts a "note" line on the simulator's clock; its position, or -1.
    int mark(const QString &text, int ms = 10000) { return command(QStringLiteral("note ") + text, ms); }
    // Replaces a programme file (heatTimer.xml, waterTimer.xml) in one rename,
    // as the controller follows it on disk.
    bool writeProgramme(const QString &file, const QByteArray &content);
    // Closes the simulator's standard input.
    void endInput();
    // The simulator's lines so far, all or those of one "event".
    QList<QJsonObject> events(const QString &event = QString());
    // Waits up to `ms` for a line after position `from` that `match` accepts;
    // returns its position in events(), or -1.
    int waitFor(const std::function<bool(const QJsonObject &)> &match, int ms, int from = 0);
    int waitForRelay(const QString &role, bool on, int ms, int from = 0);
    int waitForThermostat(const QString &name, bool closed, int ms, int from = 0);
    // A fresh "state" line (empty if none came).
    QJsonObject status(int ms = 10000);
    // The relay states of a fresh "state" line.
    QMap<QString, bool> relays(int ms = 10000);
    // Holds both thermostats open and waits until pump and boiler are off, so
    // that stopping the controller switches nothing.
    bool settle(int ms = 60000);
    // Lines reporting the boiler on while the pump is off.
    QList<QJsonObject> safetyFaults();

    systemProcess &controller() { return *control; }
    bool simulatorRunning() const;
    qint64 simulatorId() const { return sim.processId(); }
    // Stops the controller (unless it has ended already), then the simulator,
    // each with SIGTERM; true when both exit 0.
    bool stop();

    QString directory() const { return dir.path(); }
    QString error() const { return problem; }

private:
    void collect();
    // `ms`, or what is left of the budget if that is less.
    int within(int ms) const;

    struct setting {
        QString type;
        QString key;
        QString value;
    };

    QTemporaryDir dir;
    QList<setting> settings;
    QProcess sim;
    std::unique_ptr<systemProcess> control;
    QByteArray pending;
    QList<QJsonObject> lines;
    QString problem;
    QElapsedTimer clock;
    int budget;
};

#endif
