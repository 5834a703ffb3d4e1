#ifndef IDLECONFIG_H
#define IDLECONFIG_H

#include <QString>
#include <QStringList>

// What the idle benchmarks change in their copy of the virtual house's configuration.
namespace idleConfig
{

// The kinds named in `without` (by type attribute or by tag) leave the copied
// configuration at `path`; with `telemetry` the example's samplers, which the
// copy leaves out, go back in. False, with `error`, when a file cannot be read
// or written.
bool edit(const QString &path, bool telemetry, const QStringList &without, QString *error);

} // namespace idleConfig

#endif
