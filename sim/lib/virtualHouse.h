#ifndef VIRTUALHOUSE_H
#define VIRTUALHOUSE_H

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include "cardReadings.h"
#include "houseModel.h"
#include "sysfsWriter.h"
#include "thermostat.h"
#include "w1SlaveWriter.h"

class eventReporter;
class simCommand;

// The installation the controller's cards see: card1 switches the pump
// (channel 1) and the boiler (channel 2) and measures the system pressure; the
// thermostat card's relays drive the zone valve's mid (1) and full (2) motor
// outputs and its sense inputs carry the room (1) and tank (2) thermostats.
// It steps the house model in scaled time, turns the relays the controller
// writes into plant states, reports every change and fault, and writes the
// flow and return one-wire sensors and a thermal zone.
class virtualHouse : public QObject
{
    Q_OBJECT
public:
    enum class relay { pump, boiler, valveMid, valveFull };

    struct settings {
        double timeScale = 1.0; // model seconds per wall second
        int tickMs = 100; // model step and thermostat check
        int fileMs = 1000; // rewrite of the sysfs files
        QString flowSensor = QStringLiteral("28-0000075a1f01");
        QString returnSensor = QStringLiteral("28-0000075a1f02");
        int thermalZone = 0;
        bool linkProc = false; // point the controller's /proc reads at its own
    };

    virtualHouse(eventReporter *events, const settings &s, QObject *parent = nullptr);
    ~virtualHouse() override;

    houseModel &model() { return house; }
    thermostat &roomThermostat() { return roomStat; }
    thermostat &tankThermostat() { return tankStat; }

    // Starts stepping; writes the sysfs files at once so the controller's first read finds them.
    void start();

    // What the named card ("card1" or "thermostat") measures now.
    cardReadings readings(const QString &card) const;
    bool relayState(relay which) const;
    bool faultActive(const QString &target, const QString &kind) const;

    static QString cardOf(relay which);
    static int channelOf(relay which);
    static QString roleOf(relay which);
    // The clock of the event lines; safe from any thread.
    qint64 now() const;

public Q_SLOTS:
    // A relay register written by the controller, changed or not; `at` is
    // when the card took it (eventReporter::now()), -1 for now.
    void relayWritten(virtualHouse::relay which, bool on, qint64 at = -1);
    // The relays one batch request wrote, in order. On a card whose relays are
    // separate registers, a boiler switched on before the pump is written
    // fires without circulation for a moment, whatever the batch ends with.
    void relaysWrittenTogether(const QVector<QPair<virtualHouse::relay, bool>> &writes, qint64 at = -1);
    void apply(const simCommand &command);
    void reject(const QString &line, const QString &reason);
    void tick();

Q_SIGNALS:
    // A bus-level fault of a card ("missing", "refused", "shortread", "ff") begins or ends.
    void busFaultChanged(const QString &card, const QString &kind, bool active);
    // The card readings may have changed: after a step, a command or a relay change.
    void readingsChanged();

private:
    void updateThermostats();
    void writeFiles();
    void writeSensor(const QString &target, const QString &id, double celsius);
    void setFault(const QString &target, const QString &kind, bool active);
    void reportState();
    static quint8 pressureStatus(double bar);

    eventReporter *reporter;
    settings config;
    houseModel house;
    thermostat roomStat;
    thermostat tankStat;
    sysfsWriter files;
    w1SlaveWriter oneWire;
    bool relays[4] = { false, false, false, false };
    bool roomClosed = false;
    bool tankClosed = false;
    bool thermostatsReported = false;
    bool unsafe = false;
    QSet<QString> faults;
    // Readings of one-wire sensors held by a "sensor" command, by target.
    QHash<QString, double> heldReadings;
    QElapsedTimer wall;
    qint64 lastStep = 0;
    qint64 lastFiles = 0;
};

#endif
