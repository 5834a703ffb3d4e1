#ifndef SOCKETFLUSH_H
#define SOCKETFLUSH_H

class QTcpSocket;

namespace socketFlush
{

// Runs the writes still queued for `socket` and waits a bounded time for them to
// reach the system; for the moment the event loop has ended and will not run them.
// Call on the socket's own thread.
void atExit(QTcpSocket *socket);

} // namespace socketFlush

#endif
