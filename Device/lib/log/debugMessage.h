#ifndef DEBUGMESSAGE_H
#define DEBUGMESSAGE_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <ctime>

#include "uuidType.h"

// One log record, and its three byte encodings for clients that carry
// messages to another program.
class debugMessage
{
public:
    enum messageTypes : unsigned char { debugText = 0, registration = 1, dataValue = 2, dataValueWithTime = 3 };
    // How serious a message is, as syslog ranks it; independent of its level,
    // which says how much detail it is. Not part of any encoding.
    enum severities : int { fromLevel = -1, error = 3, warning = 4, notice = 5, info = 6, debug = 7 };

    QByteArray createDebugMessage() const;
    QByteArray createRegistrationMessage() const;
    QByteArray createDataMessage(const QString &tag, const QVariant &data) const;
    bool parseMessage(const QByteArray &data);
    QDateTime timestampDateTime() const;
    void printMessageDetails() const;
    // The severity given where it was logged, else level 0 notice, 1 info, deeper debug.
    int effectiveSeverity() const;

    unsigned char messageType = 0;
    unsigned int componentType = 0;
    unsigned int level = 0;
    int severity = fromLevel;
    uuidType UUID;
    uuidType parentUUID;
    time_t timestamp = 0;
    QString debugData;
    QString componentName;
    QString tag;
    QVariant value;
};

#endif
