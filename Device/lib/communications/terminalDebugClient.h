#ifndef TERMINALDEBUGCLIENT_H
#define TERMINALDEBUGCLIENT_H

#include "debugClient.h"

// Writes levelled, coloured lines to standard output.
class terminalDebugClient : public debugClient
{
    Q_OBJECT
public:
    explicit terminalDebugClient(QObject *parent = nullptr);

    void log(debugMessage message) override;
};

#endif
