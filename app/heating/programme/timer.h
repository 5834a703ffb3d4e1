#ifndef TIMER_H
#define TIMER_H

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QTimeZone>
#include <QVector>

#include <functional>

#include "channelMode.h"
#include "instrument.h"
#include "localDay.h"
#include "scheduleOptions.h"
#include "timePeriod.h"

class datastore;
class QFileSystemWatcher;
class QThread;
class QTimer;

// A weekly schedule: should its service (heating or hot water) run now? Publishes
// the answer under its prefix + "On" every second. The boiler logic and the user
// interface call it directly from their own threads, so the programme, the boost
// and the advance are guarded by one lock.
//
// Time has two faces here. The programme follows the local wall clock (its
// periods start at local times, see timePeriod); a Boost or an Advance lasts a
// real length of time, so its end is an instant on a clock that does not jump,
// shown in local time. Every answer is worked out afresh from the clocks, so a
// jump of the wall clock takes effect at the next call and nothing else.
//
// Above the programme stands the channel's mode (channelMode): in Auto the
// programme, Boost and Advance decide; On and Off decide alone; a Holiday is
// Off until its end, then Auto again.
class timer : public instrument
{
    Q_OBJECT
public:
    using clockFunction = std::function<QDateTime()>;
    using msClock = std::function<qint64()>;

    // More periods than a week's programme could use; the rest of a file is ignored.
    static constexpr int maxPeriods = 1000;

    // `clock` gives "now": its instant is the real time, its time zone the one the
    // programme's times are read in. `steady` counts milliseconds on a clock
    // that does not jump; by default the monotonic clock with the system clock,
    // and the instant of `clock` with any other (so a test's clock drives both).
    timer(datastore *centralDataStore, const QString &prefix, const QString &ctlFile, QThread *parent = nullptr,
        clockFunction clock = &QDateTime::currentDateTime, msClock steady = nullptr);

    // Before start: while the clock reads earlier than `trustFromMs` (ms since
    // the epoch) it cannot be right, and the programme does as `mode` says.
    void setClockFloor(qint64 trustFromMs, unsyncedMode mode);

    // Before start: follow changes of the control file made on disk, after
    // `settleMs` of quiet so an editor's several writes are read once.
    void setWatchControlFile(bool watch, int settleMs = 500);

    // The programme now running, in file order.
    QList<timePeriod> programme() const;

    QString controlFile() const { return m_ctlFile; }
    // The local time the programme is read in, now.
    QDateTime localNow() const { return m_clock(); }

    // Writes `programme` to the control file (atomically, the previous file kept
    // as .bak) and runs it from now on. Refused, with the reason in `error`, when
    // the reader would not take the file back or it cannot be written; the
    // running programme then stays as it was.
    bool writeCtrlFile(const QList<timePeriod> &programme, QString *error = nullptr);

    // The channel's mode now; a holiday that has ended is Auto again.
    channelMode mode();
    // Sets the mode: On, Off and Holiday end a running Boost or Advance, which
    // belong to Auto. Refused, with the reason in `refusal` and the log, for a
    // holiday whose end is not ahead or is more than longestHolidayDays away,
    // and for On or Holiday while the clock is not trusted and `unsynced` is off.
    bool setMode(const channelMode &mode, QString *refusal = nullptr);

public Q_SLOTS:
    void start() override;
    void takeSample();
    // Refused outside Auto, and while the clock is not trusted with `unsynced`
    // off: false, with the reason in `refusal` and the log.
    bool boost(QString *refusal = nullptr);
    // Ends a running boost at once; nothing when none runs.
    void cancelBoost();
    bool advance(QString *refusal = nullptr);
    bool isOn();
    void readCtrlFile();
    // Reads the control file only to report its problems (the configuration check).
    void checkCtrlFile();
    QString operationText();
    // The same with the times in `style`, for the screen.
    QString operationText(clockStyle style);
    // When the service next switches, boost and advance included: "On until 10:30pm",
    // "Off - on at 6:30am Mon"; "On" or "Off" when it never switches within a week.
    QString nextSwitchText(clockStyle style = clockStyle::twelveHour);
    // writeCtrlFile on the timer's own thread, so the screen never waits for the
    // disk; the outcome comes back as programmeSaved.
    void saveProgramme(const QList<timePeriod> &programme);

Q_SIGNALS:
    // The running programme was replaced (saved from the screen or changed on disk).
    void programmeChanged();
    void programmeSaved(bool saved, const QString &error);
    // The mode was set, or a holiday ended by itself.
    void modeChanged();

private Q_SLOTS:
    void controlFileTouched();
    void reloadCtrlFile();

public:
    // A running boost or advance as {"boost"|"advance": {"end": ms since the
    // epoch, "minutes" (its length), "on" (advance only)}}; empty when neither runs.
    QJsonObject heldState();
    // Takes back what heldState() gave before a restart, with its original end
    // instant; what has ended by now, or would now last longer than it was
    // long (a clock that reads earlier than at the press), is dropped. Returns
    // what was restored, e.g. "boost until 12:20pm", empty when nothing was.
    QStringList restoreHeldState(const QJsonObject &saved);

private:
    // One reading of the clocks, taken once per call.
    struct moment {
        qint64 wall; // ms since the epoch
        qint64 steady;
        QTimeZone zone;
        QDate today;
    };
    // A stretch of time [from, to) in ms since the epoch.
    struct span {
        qint64 from;
        qint64 to;
    };

    moment now() const;
    // Reads the control file into `loaded`; on failure `failure` gives the reason.
    bool loadCtrlFile(QList<timePeriod> *loaded, QString *failure) const;
    // Whether a boost or an advance runs; one that has ended is cleared.
    bool boostRunning(const moment &at);
    bool advanceRunning(const moment &at);
    // Where an instant of the steady clock falls on the wall clock, to the
    // nearest second: the two clocks are read a moment apart, and an end on the
    // minute must not be shown as the minute before.
    static qint64 wallAt(qint64 steady, const moment &at)
    {
        return (at.wall + (steady - at.steady) + 500) / 1000 * 1000;
    }
    // The days on which a period running at `at` can have started: a period
    // lasts a day at most, so today, yesterday or, past a short day, the day before.
    struct recentDays {
        explicit recentDays(const moment &at);
        localDay days[3];
    };
    // The end of the occurrence of `p` that covers `wall`, if one does.
    static bool coveringEnd(const timePeriod &p, const recentDays &recent, qint64 wall, qint64 *end);
    // Whether the programme is held off because the clock is not trusted.
    bool programmeHeld(const moment &at) const { return m_unsynced != unsyncedMode::on && at.wall < m_trustFrom; }
    // Whether a press is refused because the clock is not trusted, or, for
    // Boost and Advance, because the mode is not Auto; logged.
    bool pressRefused(const moment &at, const char *what, QString *refusal, bool needsAuto = true);
    // Ends a holiday whose end has come; true when it did, and the caller
    // then tells of it (outside the lock).
    bool holidayEnded(const moment &at);
    void tellHolidayEnded();
    // The holiday's end now shown: "Mon 4 Jan 6:00pm".
    QString holidayEndText(clockStyle style = clockStyle::twelveHour) const;
    bool programmeOn(const moment &at) const;
    // Advance pressed: started, or ended when it runs.
    void toggleAdvance(const moment &at);
    // What the programme, Boost and Advance do now, as operationText() says it in Auto.
    QString programmeText(const moment &at, clockStyle style);
    // The programme's on-stretches from `at`'s day `daysBefore` back to
    // `daysAfter` ahead, merged and in order.
    QVector<span> programmeSpans(const moment &at, int daysBefore, int daysAfter) const;
    void rearmWatcher();

    QString m_ctlFile;
    QList<timePeriod> period;
    QTimer *sampleTimer;
    // A boost of m_boostMinutes (0 when none) running until m_boostEnd on the steady clock.
    int m_boostMinutes = 0;
    qint64 m_boostEnd = 0;
    bool m_advancing = false;
    qint64 m_advanceEnd = 0;
    // What the advance forces while it runs: on when it was pressed with the
    // programme off, off when it was pressed with the programme on.
    bool m_advanceOn;
    channelMode m_mode;
    clockFunction m_clock;
    msClock m_steady;
    qint64 m_trustFrom = 0;
    unsyncedMode m_unsynced = unsyncedMode::on;
    mutable QMutex m_lock;
    bool m_watch = false;
    int m_settleMs = 500;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_settle = nullptr;
};

#endif
