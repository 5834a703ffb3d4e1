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

    // `clock` gives "now" (local time); tests pass their own.
    timer(datastore *centralDataStore, const QString &prefix, const QString &ctlFile, QThread *parent = nullptr,
        clockFunction clock = &QDateTime::currentDateTime);

public Q_SLOTS:
    void start() override;
    void takeSample();
    void boost();
    void advance();
    bool isOn();
    void readCtrlFile();
    QString operationText();

public:
    // A running boost or advance as {"boost"|"advance": {"start": ms since the
    // epoch, "minutes", "on" (advance only)}}; empty when neither runs.
    QJsonObject heldState();
    // Takes back what heldState() gave before a restart, with its original end
    // time; what has ended by now is dropped. Returns what was restored, e.g.
    // "boost until 12:20pm", empty when nothing was.
    QStringList restoreHeldState(const QJsonObject &saved);

private:
    bool programmeOn(const QDateTime &at) const;
    // First minute after `from` (up to 1440, midnight) at which the programme is `state`.
    int nextProgrammeMinute(const QDate &date, int from, bool state) const;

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
};

#endif
