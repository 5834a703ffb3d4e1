/*
 * Keeps one key with its latest value and turns the pair into a byte frame and back. A frame holds
 * two marker bytes, the total length, the key length, the key, the type number, the value and a
 * CRC-16, with its integers in little-endian order. serialise() and deserialise() mirror each
 * other and share the constants and type numbers below, so a change to one needs the matching
 * change to the other. deserialise() tests the markers and the checksum before it uses a length
 * taken from the frame.
 */
#include "datastoreElementType.h"

#include <QtEndian>

#include <cstring>

namespace
{

// These equal Qt's own meta-type ids, because serialise() writes value.userType() straight into
// the frame.
enum : quint32 { typeBool = 1, typeInt = 2, typeUInt = 3, typeDouble = 6, typeText = 10, typeFloat = 38 };

const int markerSize = 2;
const int headerSize = 10; // markers, total length, key length
// Markers, total length, key length, type and checksum with an empty key and no value: 2 + 4 + 4 +
// 4 + 2 = 16.
const int minimumFrame = 16;

void appendU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

template <typename T> QByteArray littleEndianBytes(T v)
{
    char b[sizeof(T)];
    qToLittleEndian(v, b);
    return QByteArray(b, sizeof(T));
}

// Does no bounds check: the caller must know that four bytes exist from `offset` on.
quint32 readU32(const QByteArray &data, qint64 offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

} // namespace

datastoreElementType::datastoreElementType() : exprDblValue(0.0) { }

datastoreElementType::datastoreElementType(const QString &newKey, const QVariant &newValue)
    : key(newKey), exprDblValue(0.0)
{
    // store() refuses a key that differs from the member, so the initialiser list has to set `key`
    // first.
    store(newKey, newValue);
}

bool datastoreElementType::store(const QString &dataKey, const QVariant &dataValue)
{
    if (dataKey != key)
        return false;
    value = dataValue;
    exprDblValue = variantToDouble(dataValue);
    return true;
}

double datastoreElementType::variantToDouble(const QVariant &v)
{
    // canConvert() looks at the type, not the content: the text "12.5" gives 12.5, and text that
    // is no number gives 0.
    if (v.canConvert<double>())
        return v.toDouble();
    if (v.canConvert<float>())
        return static_cast<double>(v.toFloat());
    if (v.canConvert<int>())
        return v.toInt();
    if (v.canConvert<unsigned int>())
        return v.toUInt();
    if (v.toBool())
        return 1.0;
    return 0.0;
}

QByteArray datastoreElementType::serialise() const
{
    QByteArray frame;
    frame.append(char(0xAB));
    frame.append(char(0xCD));
    const QByteArray keyBytes = key.toLatin1();
    appendU32(frame, static_cast<quint32>(keyBytes.size()));
    frame.append(keyBytes);

    const quint32 type = static_cast<quint32>(value.userType());
    appendU32(frame, type);
    switch (type) {
    case typeBool:
        frame.append(char(value.toBool() ? 1 : 0));
        break;
    case typeInt:
        frame.append(littleEndianBytes<qint32>(value.toInt()));
        break;
    case typeUInt:
        frame.append(littleEndianBytes<quint32>(value.toUInt()));
        break;
    case typeDouble:
        frame.append(littleEndianBytes<double>(value.toDouble()));
        break;
    case typeFloat:
        frame.append(littleEndianBytes<float>(value.toFloat()));
        break;
    case typeText:
        frame.append(value.toString().toLatin1());
        break;
    default:
        break;
    }

    // The 6 stands for the four length bytes inserted here and the two checksum bytes appended
    // after them. Key "a" with a bool has 2 + 4 + 1 + 4 + 1 = 12 bytes so far, so the total is 18.
    // The insertion moves the key length to offset 6, where deserialise() reads it.
    const QByteArray total = littleEndianBytes<quint32>(static_cast<quint32>(frame.size() + 6));
    frame.insert(markerSize, total);
    frame.append(littleEndianBytes<quint16>(checksum(frame)));
    return frame;
}

bool datastoreElementType::checksumMatches(const char *frame, int length)
{
    if (length < 2)
        return false;
    return checksum(QByteArray::fromRawData(frame, length - 2)) == qFromLittleEndian<quint16>(frame + length - 2);
}

bool datastoreElementType::deserialise(const QByteArray &frame)
{
    const qint64 received = frame.size();
    // char may be signed, so without the casts 0xAB would compare as a negative number and not
    // match.
    if (received < 6 || static_cast<unsigned char>(frame.at(0)) != 0xAB
        || static_cast<unsigned char>(frame.at(1)) != 0xCD)
        return false;
    // The checksum needs its own two bytes plus the two left out before them.
    if (received < minimumFrame)
        return false;
    if (!checksumMatches(frame.constData(), static_cast<int>(received)))
        return false;

    const qint64 total = readU32(frame, 2);
    if (total > received || total < minimumFrame)
        return false;

    const qint64 keyLength = readU32(frame, 6);
    // The sum is done in 64 bits, so a key length near the 32-bit maximum cannot wrap round and
    // pass. Once this holds, the four type bytes lie inside the frame.
    if (headerSize + keyLength + 4 > total)
        return false;
    key = QString::fromLatin1(frame.constData() + headerSize, static_cast<int>(keyLength));

    const quint32 type = readU32(frame, headerSize + keyLength);
    const qint64 valueOffset = headerSize + keyLength + 4;
    // For key "a" with a bool: 18 - 15 - 2 = 1 byte.
    const qint64 valueLength = total - valueOffset - 2;
    if (valueLength <= 0)
        return false;
    const char *v = frame.constData() + valueOffset;

    auto fits = [valueLength](qint64 need) { return valueLength >= need; };
    switch (type) {
    case typeText:
        value = QString::fromLatin1(v, static_cast<int>(valueLength));
        return true;
    case typeBool:
        if (!fits(1))
            return false;
        value = QVariant(v[0] != 0);
        return true;
    case typeInt:
        if (!fits(4))
            return false;
        value = QVariant(static_cast<int>(qFromLittleEndian<qint32>(v)));
        return true;
    case typeUInt:
        if (!fits(4))
            return false;
        value = QVariant(static_cast<unsigned int>(qFromLittleEndian<quint32>(v)));
        return true;
    case typeDouble:
        if (!fits(8))
            return false;
        value = QVariant(qFromLittleEndian<double>(v));
        return true;
    case typeFloat:
        if (!fits(4))
            return false;
        value = QVariant(qFromLittleEndian<float>(v));
        return true;
    default:
        return false;
    }
}

quint16 datastoreElementType::checksum(const QByteArray &data)
{
    if (data.size() < 2)
        return 0;
    // CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final XOR.
    quint16 crc = 0;
    // The last two bytes of the input are left out. serialise() and checksumMatches() both pass
    // the frame without its checksum, so they cover the same range.
    const int length = data.size() - 2;
    for (int i = 0; i < length; ++i) {
        crc ^= static_cast<unsigned char>(data.at(i));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
    }
    return crc;
}
