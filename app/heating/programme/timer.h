#ifndef TIMER_H
#define TIMER_H

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>

#include "instrument.h"
#include "timePeriod.h"

class datastore;
class QFileSystemWatcher;
class QThread;
class QTimer;

// A weekly schedule: should its service (heating or hot water) run now? Publishes
// the answer under its prefix + "On" every second. The boiler logic and the user
// interface call it directly from their own threads, so the programme, the boost
// and the advance are guarded by one lock.
class timer : public instrument
{
    Q_OBJECT
public:
    using clockFunction = std::function<QDateTime()>;

    // More periods than a week's programme could use; the rest of a file is ignored.
    static constexpr int maxPeriods = 1000;

    // `clock` gives "now" (local time); tests pass their own.
    timer(datastore *centralDataStore, const QString &prefix, const QString &ctlFile, QThread *parent = nullptr,
        clockFunction clock = &QDateTime::currentDateTime);

    // Before start: follow changes of the control file made on disk, after
    // `settleMs` of quiet so an editor's several writes are read once.
    void setWatchControlFile(bool watch, int settleMs = 500);

    // The programme now running, in file order.
    QList<timePeriod> programme() const;

    QString controlFile() const { return m_ctlFile; }

    // Writes `programme` to the control file (atomically, the previous file kept
    // as .bak) and runs it from now on. Refused, with the reason in `error`, when
    // the reader would not take the file back or it cannot be written; the
    // running programme then stays as it was.
    bool writeCtrlFile(const QList<timePeriod> &programme, QString *error = nullptr);

public Q_SLOTS:
    void start() override;
    void takeSample();
    void boost();
    void advance();
    bool isOn();
    void readCtrlFile();
    // Reads the control file only to report its problems (the configuration check).
    void checkCtrlFile();
    QString operationText();
    // When the service next switches, boost and advance included: "On until 10:30pm",
    // "Off - on at 6:30am Mon"; "On" or "Off" when it never switches within a week.
    QString nextSwitchText();
    // writeCtrlFile on the timer's own thread, so the screen never waits for the
    // disk; the outcome comes back as programmeSaved.
    void saveProgramme(const QList<timePeriod> &programme);

Q_SIGNALS:
    // The running programme was replaced (saved from the screen or changed on disk).
    void programmeChanged();
    void programmeSaved(bool saved, const QString &error);

private Q_SLOTS:
    void controlFileTouched();
    void reloadCtrlFile();

public:
    // A running boost or advance as {"boost"|"advance": {"start": ms since the
    // epoch, "minutes", "on" (advance only)}}; empty when neither runs.
    QJsonObject heldState();
    // Takes back what heldState() gave before a restart, with its original end
    // time; what has ended by now is dropped. Returns what was restored, e.g.
    // "boost until 12:20pm", empty when nothing was.
    QStringList restoreHeldState(const QJsonObject &saved);

private:
    // Reads the control file into `loaded`; on failure `failure` gives the reason.
    bool loadCtrlFile(QList<timePeriod> *loaded, QString *failure) const;
    bool programmeOn(const QDateTime &at) const;
    void rearmWatcher();

    QString m_ctlFile;
    QList<timePeriod> period;
    QTimer *sampleTimer;
    timePeriod m_boost;
    timePeriod m_advance;
    // What the advance forces while it runs: on when it was pressed with the
    // programme off, off when it was pressed with the programme on.
    bool m_advanceOn;
    clockFunction m_clock;
    mutable QMutex m_lock;
    bool m_watch = false;
    int m_settleMs = 500;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_settle = nullptr;
};

#endif
