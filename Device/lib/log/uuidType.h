#ifndef UUIDTYPE_H
#define UUIDTYPE_H

#include <QByteArray>
#include <QString>

#include <uuid/uuid.h>

// The 16-byte identity of a log component, a thin wrapper over libuuid.
class uuidType
{
public:
    uuidType();

    void generateUuid();
    void clear();
    QByteArray byteArray() const;
    void fromByteArray(const QByteArray &data);
    QString toString() const;
    bool fromString(const QString &input);
    bool isValid() const;

    bool operator==(const uuidType &A) const;
    bool operator!=(const uuidType &A) const;

private:
    uuid_t my_uuid;
    bool validFlag;
};

#endif
