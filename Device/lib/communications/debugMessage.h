/*
 * A record with public fields: the const create methods can only read them, while parseMessage is
 * not const and can change them.
 */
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

    QByteArray createDebugMessage() const;
    QByteArray createRegistrationMessage() const;
    // Inside this method the parameter hides the field of the same name, which is then reached as
    // this->tag.
    QByteArray createDataMessage(const QString &tag, const QVariant &data) const;
    bool parseMessage(const QByteArray &data);
    QDateTime timestampDateTime() const;
    void printMessageDetails() const;

    // Zero equals debugText, so a new record starts as one.
    unsigned char messageType = 0;
    unsigned int componentType = 0;
    unsigned int level = 0;
    uuidType UUID;
    uuidType parentUUID;
    time_t timestamp = 0;
    QString debugData;
    QString componentName;
    QString tag;
    QVariant value;
};

#endif
