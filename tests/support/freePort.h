#ifndef FREEPORT_H
#define FREEPORT_H

#include <QHostAddress>

// A TCP port nobody listens on at the moment of the call, for configurations
// that must name a port (0 is refused there). Another process may take it
// before the caller binds it, so callers that can retry should.
quint16 freeTcpPort(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));

#endif
