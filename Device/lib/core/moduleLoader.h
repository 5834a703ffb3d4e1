#ifndef MODULELOADER_H
#define MODULELOADER_H

#include <QString>

class QLibrary;

// Every library the program loads at run time comes through here. The parts of
// the controller that need a large library of their own (the History chart, the
// rule engine, the serial port) are modules, loaded the first time one is
// needed: an installation that never uses one never maps the library behind it.
// Each module exports one C function that hands out its implementation of an
// interface declared beside the code that uses it, and the release it was built
// for, which must be the program's own.
namespace moduleLoader
{

// The entry point `symbol` of the module `name` ("<name>.so" in
// platform::moduleDirectory()), loaded at the first call and never unloaded;
// nullptr when the module is missing, of another release or lacks the entry
// point, with the reason in `error`. Any thread may call it.
void *entry(const QString &name, const char *symbol, QString *error);

// A library of the system by name and major version ("mosquitto", 1), loaded
// and kept for the life of the program; nullptr with the reason in `error`.
// The caller resolves its functions on the library returned.
QLibrary *systemLibrary(const QString &name, int major, QString *error);

} // namespace moduleLoader

#endif
