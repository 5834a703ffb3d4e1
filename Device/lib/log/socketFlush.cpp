#include "socketFlush.h"

#include <QCoreApplication>
#include <QTcpSocket>

namespace socketFlush
{

namespace
{
// A peer that does not read must not hold up the end of the program.
const int exitFlushTimeoutMs = 500;
} // namespace

void atExit(QTcpSocket *socket)
{
    QCoreApplication::sendPostedEvents(socket, QEvent::MetaCall);
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0)
        socket->waitForBytesWritten(exitFlushTimeoutMs);
}

} // namespace socketFlush
