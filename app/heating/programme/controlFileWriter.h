#ifndef CONTROLFILEWRITER_H
#define CONTROLFILEWRITER_H

#include <QByteArray>
#include <QList>
#include <QString>

#include "timePeriod.h"

// Writes a weekly programme as the control file the timers read, with the same
// element names, so what is written here reads back identically.
namespace controlFileWriter
{

// Why the timer's reader would not take `programme` back as it is; empty when it would.
QString refusal(const QList<timePeriod> &programme);

QByteArray document(const QList<timePeriod> &programme);

// Refuses what the reader would refuse; otherwise replaces `path` atomically,
// keeping the previous file as `path`.bak. `error` says why it failed.
bool write(const QString &path, const QList<timePeriod> &programme, QString *error);

} // namespace controlFileWriter

#endif
