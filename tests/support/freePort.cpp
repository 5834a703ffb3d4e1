/*
 * Binds a temporary listener to port 0, so the system picks the port, and returns its number, or 0
 * on failure.
 */
#include "freePort.h"

#include <QTcpServer>

quint16 freeTcpPort(const QHostAddress &address)
{
    QTcpServer probe;
    return probe.listen(address, 0) ? probe.serverPort() : 0;
}
