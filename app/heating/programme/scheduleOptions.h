#ifndef SCHEDULEOPTIONS_H
#define SCHEDULEOPTIONS_H

class QDomElement;

// The `schedule` element of config.xml: what the householder may do with the
// weekly programmes beyond Boost and Advance. Everything is off without it.
struct scheduleOptions {
    bool editor = false; // the Schedule tab, saving the control files from the screen
    bool watch = false; // control files changed on disk run at once
    bool nextSwitch = false; // the next switching point on the control page and in the store

    static scheduleOptions read(const QDomElement &element);
};

#endif
