#ifndef SYSTEMCLOCK_H
#define SYSTEMCLOCK_H

#include <QDateTime>
#include <QObject>

class childProcess;
class debugComponent;

// Sets the system clock by hand, for a board without a time source: through
// systemd's time service (timedatectl set-time, which asks timedated; the
// service's account may, by its polkit rule), never by itself, so the
// controller needs no right to the clock. The command runs without a shell
// and without blocking; its outcome comes back as finished().
class systemClock : public QObject
{
    Q_OBJECT
public:
    explicit systemClock(debugComponent *log, QObject *parent = nullptr);

    // Sets the clock to `local` (the board's time zone); false while a setting still runs.
    bool setTo(const QDateTime &local);
    bool isBusy() const { return m_running != nullptr; }

Q_SIGNALS:
    // `message` is what to tell the installer: the time set, or why not.
    void finished(bool set, const QString &message);

private:
    void done(int exitCode, bool crashed, const QString &wanted);

    debugComponent *m_log;
    childProcess *m_running = nullptr;
};

#endif
