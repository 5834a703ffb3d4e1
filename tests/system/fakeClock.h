#ifndef FAKECLOCK_H
#define FAKECLOCK_H

#include <QDateTime>
#include <QMap>
#include <QString>

// The wall clock of a program under test, set by libfaketime while the
// monotonic clock stays real, so that the program's timers keep their pace.
class fakeClock
{
public:
    // Why a program cannot run on a faked clock in `zone` here ("" for no zone
    // of its own); empty when it can.
    static QString unavailable(const QString &zone = QString());
    // The environment of a program whose wall clock starts at `at` (libfaketime's
    // "YYYY-MM-DD hh:mm:ss", in the program's zone) and runs on from there.
    static QMap<QString, QString> startingAt(const QString &at);

    // A wall clock the test moves while the program runs, kept in `file`.
    explicit fakeClock(QString file);
    // The environment of a program on this clock.
    QMap<QString, QString> environment() const;
    // The program's wall clock reads `wall` from now on; false when the file
    // cannot be written. The program reads the file again within a second.
    bool set(const QDateTime &wall);
    // What the program's wall clock reads now, in ms since the epoch.
    qint64 nowMs() const;

private:
    QString file;
    qint64 offsetSeconds = 0;
};

#endif
