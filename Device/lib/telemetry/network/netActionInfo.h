#ifndef NETACTIONINFO_H
#define NETACTIONINFO_H

#include <QByteArray>
#include <QMetaType>
#include <QString>

// One upload request, copied by value through queued connections to the network worker.
class netActionInfo
{
public:
    QString requestType;
    QString dataType;
    QString URI;
    QByteArray msgData;
    // 0: the worker keeps the request until it is delivered. Otherwise the request
    // is tried once and its outcome comes back with this number through
    // network::actionOutcome; the requester keeps the data meanwhile.
    quint64 ticket = 0;
    // The records in the body are already counted by the requester's spool.
    bool spooled = false;

    // A process-wide number for a new request that wants its outcome back.
    static quint64 nextTicket();
};

Q_DECLARE_METATYPE(netActionInfo)

#endif
