#ifndef TERMINALDEBUGCLIENT_H
#define TERMINALDEBUGCLIENT_H

#include "debugClient.h"

// Writes levelled, coloured lines to standard output. When standard output is
// the journal's stream (the service manager says so in JOURNAL_STREAM), each
// message is one journal entry instead: its priority in front, no colour, no time
// of our own, line feeds escaped; failures pass whatever their level, since the
// journal filters by priority.
class terminalDebugClient : public debugClient
{
    Q_OBJECT
public:
    explicit terminalDebugClient(QObject *parent = nullptr);

    void log(debugMessage message) override;

    // Whether JOURNAL_STREAM names the device and inode of standard output.
    static bool stdoutIsJournal();

private:
    QByteArray terminalLine(const debugMessage &message) const;
    static QByteArray journalLine(const debugMessage &message);

    const bool journal;
};

#endif
