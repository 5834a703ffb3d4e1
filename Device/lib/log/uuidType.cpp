/*
 * Holds a 16-byte identifier and converts it to and from raw bytes and 36-character lower-case
 * text, with libuuid working on the stored bytes; comparison looks at those bytes alone.
 */
#include "uuidType.h"

#include <cstring>

uuidType::uuidType()
{
    clear();
}

void uuidType::generateUuid()
{
    clear();
    uuid_generate(my_uuid);
}

void uuidType::clear()
{
    uuid_clear(my_uuid);
    validFlag = false;
}

QByteArray uuidType::byteArray() const
{
    return QByteArray(reinterpret_cast<const char *>(my_uuid), sizeof(uuid_t));
}

// Data of any length but 16 bytes leaves the object cleared, so the former value is lost.
void uuidType::fromByteArray(const QByteArray &data)
{
    clear();
    if (data.size() != static_cast<int>(sizeof(uuid_t)))
        return;
    std::memcpy(my_uuid, data.constData(), sizeof(uuid_t));
    validFlag = true;
}

QString uuidType::toString() const
{
    // 36 characters plus the terminating NUL that uuid_unparse_lower writes.
    char text[37];
    uuid_unparse_lower(my_uuid, text);
    return QString::fromLatin1(text, 36);
}

// Parses into a local first, so malformed text returns false and leaves the stored bytes as they
// were.
bool uuidType::fromString(const QString &input)
{
    const QByteArray text = input.toLatin1();
    uuid_t parsed;
    // uuid_parse needs a terminated 36-character text; anything else is malformed.
    if (text.size() != 36 || uuid_parse(text.constData(), parsed) != 0)
        return false;
    uuid_copy(my_uuid, parsed);
    return true;
}

bool uuidType::isValid() const
{
    return validFlag;
}

bool uuidType::operator==(const uuidType &A) const
{
    return uuid_compare(my_uuid, A.my_uuid) == 0;
}

bool uuidType::operator!=(const uuidType &A) const
{
    return !(*this == A);
}
