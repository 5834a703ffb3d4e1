#ifndef PROGRAMVERSION_H
#define PROGRAMVERSION_H

// `--version` for every program of the installation. It is looked at before
// any application object exists, so it answers on a board without a screen.
namespace programVersion
{

// The release, as the packages carry it ("1.0.1").
const char *text();

// When the release was made, in ms since the epoch; 0 when the build did not know.
long long releaseEpochMs();

// When an argument is "--version", prints "<program> <release>" on standard
// output and returns true; the caller then exits with status 0.
bool printIfAsked(int argc, char *argv[], const char *program);

} // namespace programVersion

#endif
