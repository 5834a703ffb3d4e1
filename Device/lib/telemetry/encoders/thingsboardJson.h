#ifndef THINGSBOARDJSON_H
#define THINGSBOARDJSON_H

#include <QByteArray>
#include <QStringList>
#include <QVariant>

class datastore;

// Builds ThingsBoard telemetry bodies: {"ts":<ms>,"values":{"key":value,...}}.
class thingsboardJson
{
public:
    // The body for `keys` as read from `store`; empty when no key yields a value.
    QByteArray buildMessage(datastore *store, QStringList keys);
    // One value's JSON text; a null array for a type that is not sent.
    QByteArray convertVariant(QVariant value);
    // `text` as a JSON string of Latin-1 characters (others become "?").
    static QByteArray jsonString(const QString &text);
};

#endif
