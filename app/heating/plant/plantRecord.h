#ifndef PLANTRECORD_H
#define PLANTRECORD_H

#include <QString>

#include <functional>

// What a new process must know of the boiler's last stop, kept in a file of its
// own and written at once when the boiler stops: how long ago it stopped (for
// the minimum off time) and how much of the pump's overrun is still owed. Times
// run on the boot's clock (CLOCK_BOOTTIME), which goes on across a restart of
// the program, even while the board sleeps, and starts again at a reboot; the
// boot id tells a record of an earlier boot, which says nothing of now.
class plantRecord
{
public:
    struct clock {
        std::function<qint64()> bootMs = &plantRecord::bootTimeMs;
        std::function<QString()> bootId = &plantRecord::currentBootId;
    };

    explicit plantRecord(QString path);
    plantRecord(QString path, clock c);

    // The boiler stopped now; the pump owes `overrunMs` from now. False (with
    // `error`) when the file could not be written.
    bool boilerStopped(qint64 overrunMs, QString *error);
    // The pump has run what was owed (or a second stop request waived it):
    // the record keeps the boiler's stop and owes nothing from now. Nothing
    // to write without a record of this boot.
    bool overrunPaid(QString *error);
    // The boiler was commanded off but its card never confirmed it: it may
    // still be firing, so no stop time is known and the next process must
    // take it as found on.
    bool boilerMayBeOn(QString *error);
    // The last record of this boot: how long ago the boiler stopped and what
    // is left of its overrun. False when there is none (with `why` when a file
    // was there but is of no use). A record of a boiler that may be on gives
    // `mayBeOn` (when asked) and counts as a stop now with nothing owed.
    bool load(qint64 *sinceStopMs, qint64 *overrunLeftMs, QString *why, bool *mayBeOn = nullptr) const;

    // plant.json in the state directory, where the controller and its stop helper keep it.
    static QString inStateDirectory();
    static qint64 bootTimeMs();
    static QString currentBootId();

private:
    bool write(qint64 stoppedAt, qint64 overrunUntil, QString *error);

    QString m_path;
    clock m_clock;
};

#endif
