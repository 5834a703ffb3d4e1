#ifndef FUZZSUPPORT_H
#define FUZZSUPPORT_H

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares: the Qt application object, a scratch folder
// that lives as long as the process, and a check that stops the run with a
// report when a property of the code under test does not hold.
namespace fuzzSupport
{

void initialise(int *argc, char ***argv);
// A fresh empty folder for this input (the previous input's is removed).
QString scratchFolder();
void writeFile(const QString &path, const QByteArray &data);
// Aborts, so libFuzzer keeps the input, when `holds` is false.
void require(bool holds, const char *what);

} // namespace fuzzSupport

#define FUZZ_REQUIRE(condition) fuzzSupport::require((condition), #condition)

#endif
