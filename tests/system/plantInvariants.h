#ifndef PLANTINVARIANTS_H
#define PLANTINVARIANTS_H

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What must hold for the plant whatever happens to it, judged from the
// simulator's lines alone: its relay lines, its fault lines, the commands it
// was given and the notes a driver put on its clock ("stop", "second stop",
// "start" for the controller's stop signals and starts).
class plantInvariants
{
public:
    struct limits {
        int overrunMs = 2000;
        int minOffMs = 3000;
        int minOnMs = 0;
        int cardPollMs = 200;
        int logicMs = 200;
        int offlineAfter = 3;
        // A reading not written for this long is stale.
        int staleAfterMs = 60000;
        // The one-wire sensor ("flow", "return") the frost protection reads, and
        // its frost temperature: a reading held below it fires the boiler.
        QString frostSensor = QStringLiteral("return");
        double frostTemp = 5.0;
        // A "pressure" command below this reads low even with the water at its
        // high limit and the pump running.
        double lowBar = 0.15;
    };

    struct violation {
        QString rule;
        int index; // the line that shows it
        QString detail;
    };

    explicit plantInvariants(const limits &l) : lim(l) { }

    QList<violation> check(const QList<QJsonObject> &lines) const;
    // One violation with the lines around it, for a failure message.
    static QString describe(const QList<QJsonObject> &lines, const violation &v);
    static int boilerStarts(const QList<QJsonObject> &lines);

    // Names of the rules.
    static const QString boilerWithoutPump;
    static const QString shortOverrun;
    static const QString shortOffTime;
    static const QString shortOnTime;
    static const QString silentThermostat;
    static const QString lowPressure;
    static const QString unreadableBoilerCard;
    static const QString flickeringPressure;
    static const QString staleFrostSensor;

private:
    struct span {
        qint64 from;
        qint64 to;
    };

    // Intervals of a fault of `target` of `kind`, open ones up to `end`.
    static QList<span> faultSpans(
        const QList<QJsonObject> &lines, const QString &target, const QString &kind, qint64 end);
    QList<span> lowPressureSpans(const QList<QJsonObject> &lines, qint64 end) const;
    // `deadline` moved past every stretch in which the boiler card could not switch.
    qint64 reachable(const QList<QJsonObject> &lines, qint64 from, qint64 deadline) const;
    // Whether only the demand (thermostats, programmes, temperatures) can have
    // changed between the two lines: no fault, pressure, stop or start.
    bool onlyDemandBetween(const QList<QJsonObject> &lines, int from, int to) const;
    // Spans from a "note `begin`" to the next "note `end`", open ones up to `end`.
    static QList<span> noteSpans(
        const QList<QJsonObject> &lines, const QString &begin, const QString &endNote, qint64 end);
    // The boiler on within a piece of `s` later than `grace` after the piece
    // begins (a controller started within `s` begins a piece of its own and
    // gets `restartGrace` more); only the first piece when `firstOnly`.
    void boilerOffWithin(const QList<QJsonObject> &lines, const span &s, qint64 grace, qint64 restartGrace,
        bool firstOnly, const QString &rule, const QString &what, QList<violation> *found) const;
    // Spans in which a thermostat may call for heat: one closed, then until the
    // controller has seen it open and a minimum on time has passed.
    QList<span> demandSpans(const QList<QJsonObject> &lines, qint64 end) const;
    // Spans in which the frost sensor is held below the frost temperature.
    QList<span> frostSpans(const QList<QJsonObject> &lines, qint64 end) const;
    // What is left of `s` outside every one of `holes`.
    static QList<span> without(const span &s, QList<span> holes);
    // `s` cut at every controller start within it.
    static QList<span> splitAtStarts(const QList<QJsonObject> &lines, const span &s);
    // What became of the boiler run of line `at`: when it went off (or that it
    // was still on at the end), and the controller's notes since `since`.
    static QString runOutcome(const QList<QJsonObject> &lines, int at, qint64 since);
    // The first line at or after `from` up to `to` showing the boiler on; -1 if none.
    static int boilerOnDuring(const QList<QJsonObject> &lines, qint64 from, qint64 to);

    limits lim;
};

#endif
