#ifndef SCHEDULEOPTIONS_H
#define SCHEDULEOPTIONS_H

#include <QString>

class QDomElement;

// What the programmes do while the clock is not to be trusted (it reads earlier
// than the release was made): run as the clock reads, hold off so that only the
// frost protection acts, or hold off with Boost and Advance refused too.
enum class unsyncedMode { on, frost, off };

// The `schedule` element of config.xml: what the householder may do with the
// weekly programmes beyond Boost and Advance. Everything is off without it.
struct scheduleOptions {
    bool editor = false; // the Schedule tab, saving the control files from the screen
    bool watch = false; // control files changed on disk run at once
    bool nextSwitch = false; // the next switching point on the control page and in the store
    bool modes = false; // Off, On, Auto and Holiday for each service
    unsyncedMode unsynced = unsyncedMode::on;

    // The notice on the screen while the clock is not trusted.
    static QString unsyncedNotice(unsyncedMode mode);

    static scheduleOptions read(const QDomElement &element);
};

#endif
