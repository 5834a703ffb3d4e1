#ifndef CONFIGCHECK_H
#define CONFIGCHECK_H

#include <QList>
#include <QString>

#include "configReport.h"

// The configuration check: `hestavar --check -c DIR` reads config.xml and both
// control files through the readers the controller uses, without starting
// anything, and prints every problem with its file, line and column. The running
// controller makes the same check at start and shows what it found.
namespace configCheck
{

// Exit status of --check: 0 clean, 1 with problems, 2 when a file cannot be read.
int exitStatus(const QList<configReport::problem> &problems);

// The whole check of `prefix` (as -c gives it), printed to standard output.
int run(const QString &prefix);

} // namespace configCheck

#endif
