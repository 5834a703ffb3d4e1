#ifndef MODULELOADER_H
#define MODULELOADER_H

#include <QString>

// The parts of the controller that need a large library of their own (the
// History chart, the rule engine, the serial port) are modules, loaded the
// first time one is needed: an installation that never uses one never maps
// the library behind it. Each module exports one C function that hands out
// its implementation of an interface declared beside the code that uses it.
namespace moduleLoader
{

// The entry point `symbol` of the module `name` ("<name>.so" in
// platform::moduleDirectory()), loaded at the first call and never unloaded;
// nullptr when the module or its entry point is missing, with the reason in
// `error`. Any thread may call it.
void *entry(const QString &name, const char *symbol, QString *error);

} // namespace moduleLoader

#endif
