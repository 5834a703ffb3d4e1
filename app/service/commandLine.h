#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QString>
#include <QStringList>

// The controller's command line: -c PREFIX, -p UUID, -fs, --check and
// --safe-state (Qt's own
// options, such as -platform, are taken out by the application first). An
// unknown option or a stray word is an error shown with the usage, so a typing
// mistake in a unit file is not silently run as something else.
struct commandLine {
    QString prefix; // -c, the last one winning; empty without it
    QString parentUuid; // -p
    bool hasParent = false;
    bool fullscreen = false; // -fs
    bool check = false; // --check
    bool safeState = false; // --safe-state
    QString error; // empty when the words were understood

    static commandLine parse(const QStringList &arguments);
    // For standard error after an error: the error, then the usage.
    QString errorText() const;
};

#endif
