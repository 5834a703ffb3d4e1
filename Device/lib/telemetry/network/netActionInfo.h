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
};

Q_DECLARE_METATYPE(netActionInfo)

#endif
