#ifndef CONTROLLOGIC_H
#define CONTROLLOGIC_H

#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <atomic>
#include <memory>

#include "instrument.h"
#include "plantClock.h"
#include "protectionChain.h"
#include "stopwatch.h"

class antiCycling;
class circulationWatch;
class datastore;
class firingWatch;
class frostProtection;
class interface;
class lowPressureLockout;
class orderlyStop;
class plantRecord;
class protectionFlag;
class pumpExercise;
class timer;
class untrustedDemandInput;
class QThread;
class QTimer;

// Boiler and pump commands from the thermostats, the two schedules and the
// thermostat override: the pump starts at once, the boiler after a start-up
// delay; when the boiler stops the pump runs on. Around that sit the
// protections, each enabled by its own key, in one chain, highest first:
// orderly stop, a boiler that may still fire (found on, or not confirmed off),
// low-pressure lockout, no-circulation stop, untrusted demand input, frost
// protection, anti-cycling, then demand. Whatever stops the boiler, the pump runs
// whenever it is on and for the overrun after it.
class controlLogic : public instrument
{
    Q_OBJECT
public:
    controlLogic(datastore *centralDataStore, QList<interface *> *ifList, timer *water, timer *heat,
        QThread *parent = nullptr, plantClock clock = plantClock());
    ~controlLogic() override;

    void configureInstrument(QDomElement element) override;
    QStringList configKeys() const override;
    QStringList publishedKeys() const override;
    QList<QPair<QString, QString>> readKeys() const override;
    // The card that drives `boilerout` runs on this controller: no cycle decides
    // before it has reported the relays it found at start. Set before start().
    void awaitCardReport() { m_awaitReport = true; }
    // Keeps the boiler's last stop and the overrun owed in `path`, and honours
    // what an earlier process of this boot left there. Set before start().
    void keepPlantRecord(const QString &path);
    // The stop ended without the card's confirmation of the boiler's off; read from any thread.
    bool boilerUnconfirmed() const { return m_stopFailed; }

public Q_SLOTS:
    void start() override;
    void takeSample();
    // The program is stopping: boiler off at once, the pump on until the boiler
    // card has read the relay back as off and the overrun has passed from then;
    // then overrunFinished(true). A card that gives no such readback within
    // `stopdeadline` ends it with overrunFinished(false) and an alarm.
    void beginOrderlyStop();
    // A second stop request: no overrun, the pump off as soon as the boiler's
    // off is confirmed; then overrunFinished().
    void cutOverrunShort();

public:
    // How long the pump runs on after the boiler, in milliseconds.
    int shutdownPeriodMs() const { return m_shutdownPeriod; }
    // How long a stop waits for the boiler card's confirmation; read after start().
    int stopDeadlineMs() const { return m_stopDeadline; }

Q_SIGNALS:
    void overrunFinished(bool boilerConfirmedOff);

private:
    // The number under a key another unit writes, when it was written within
    // `staleafter` and is a finite number; otherwise false, and a stale or
    // unreadable key is added to `stale`.
    bool freshReading(const QString &key, QStringList *stale, double *value) const;
    void publish(bool boiler, bool pump, bool frost, bool exercise);
    // One cycle of the stop: the boiler's confirmation, then the overrun.
    void stopCycle();
    // The boiler card has read the boiler relay back as off since the stop began.
    bool confirmedOff() const;
    // The boiler card's report of the relays it found at start; false while
    // the cycle must wait for it.
    bool takeStartReport();
    // What the thermostats, the override and the two schedules ask for.
    bool demandWanted() const;
    // The chain's boiler command taken: the overrun and the off time count
    // from the boiler's actual stop.
    void noteBoilerCommand(bool boiler);
    // The one rule for a boiler that may be firing though no cycle of this run
    // started it (found on at start, a fallback without a report, a plant
    // record of an unconfirmed stop): boiler off, pump on, no demand until the
    // card confirms the off (`confirmedOff`: it already has) and the overrun has
    // passed from that confirmation; the off time counts from it too.
    void boilerFoundOn(bool confirmedOff);
    // The overrun and the off time count from now.
    void boilerStopsNow();
    // Since the boiler was taken as possibly on, its card has read the relay
    // off, or (unable to read it back) has taken writes again.
    bool cardConfirmsOff() const;
    void finishOrderlyStop(const QString &line, bool confirmed);
    // The boiler stopped now and the pump owes `overrunMs`: into the plant record at once.
    void recordStop(qint64 overrunMs);
    // The boiler's off was not confirmed: the next process takes it as found on.
    void recordMayBeOn();
    // The boiler stopped now: a stop with its overrun, or, its off not yet
    // confirmed, a boiler that may be on.
    void recordBoilerOff();
    // The stop has run the overrun (or a second request waived it): nothing is owed any more.
    void recordOverrunPaid();
    void recordNotWritten(const QString &error);
    // What an earlier process of this boot left in the plant record.
    void restoreRecord();
    void createProtections();

    bool m_lastBoiler;
    timer *m_water;
    timer *m_heat;
    plantClock m_clock;
    QString heatstat;
    QString tankstat;
    QString pumpOutput;
    QString boilerOutput;
    QTimer *sampleTimer;
    int m_sampleInterval;
    stopwatch startupTimer;
    int m_startupPeriod;
    stopwatch shutdownTimer;
    int m_shutdownPeriod;

    // The boiler command last published, and when it last went off (-1 never).
    bool m_boilerOn;
    qint64 m_boilerStoppedAt;
    qint64 m_startedAt;

    // A boiler relay found on at start belongs to a run before a crash: it goes
    // off and the pump runs the overrun before demand counts again.
    QString m_readbackKey;
    // The relay's live readback, "...Control": the boiler has stopped only when it reads off.
    QString m_relayKey;
    // The boiler card's "...Online", and whether the boiler was on when it went away.
    QString m_cardOnlineKey;
    bool m_boilerUnconfirmed;
    qint64 m_unconfirmedSince;
    // The plant record says the last run never saw the boiler off: the start
    // report counts as finding it on, whatever it says.
    bool m_recordMayBeOn;
    // The card's report of its relays at start is still to come; with
    // m_awaitReport no cycle decides before it.
    bool m_checkReadback;
    bool m_awaitReport;
    bool m_recovering;
    int m_reportWaits;
    // While the boiler relay's state at start was not known, since when (-1: known).
    qint64 m_startUnknownSince;

    bool m_stopping;
    bool m_stopped;
    int m_stopDeadline;
    qint64 m_stopBegunAt;
    // Whether the pump runs while the boiler's off is not yet confirmed.
    bool m_stopPump;
    bool m_stopOverrun;
    // The stop came before the card's start report.
    bool m_stopAwaitsReport;
    std::unique_ptr<orderlyStop> m_stop;
    std::atomic<bool> m_stopFailed;
    std::unique_ptr<plantRecord> m_record;

    // Protection settings; a protection exists only when its key is given.
    int m_staleAfter;
    int m_minOffTime;
    int m_minOnTime;
    QString m_frostKey;
    double m_frostTemp;
    QString m_pressureKey;
    QString m_boilerSense;
    int m_fireTimeout;
    QStringList m_flowKeys;
    double m_minFlow;
    bool m_noFlowStop;
    int m_exerciseDay;
    QTime m_exerciseTime;

    std::unique_ptr<protectionFlag> m_staleInputs;
    std::unique_ptr<untrustedDemandInput> m_untrusted;
    std::unique_ptr<antiCycling> m_antiCycling;
    std::unique_ptr<frostProtection> m_frost;
    std::unique_ptr<lowPressureLockout> m_pressure;
    std::unique_ptr<firingWatch> m_firing;
    std::unique_ptr<circulationWatch> m_circulation;
    std::unique_ptr<pumpExercise> m_exercise;
    protectionChain m_chain;
};

#endif
