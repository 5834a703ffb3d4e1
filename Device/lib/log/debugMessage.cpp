/*
 * Turns log records into little-endian byte messages and reads such messages back. Each create
 * function starts with the two-byte header and the sixteen UUID bytes, then adds fixed-width
 * numbers and counted Latin-1 text, and closes with two zero bytes. parseMessage reads at fixed
 * offsets that must match that order and those widths. debugStreamReader depends on the same
 * layout, so all of them have to change together.
 */
#include "debugMessage.h"

#include <QtEndian>

#include <cstdio>

namespace
{

void appendU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void appendI64(QByteArray &out, qint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

// A text travels as its length in characters followed by one Latin-1 byte each.
void appendText(QByteArray &out, const QString &text)
{
    // The count comes from the converted bytes, so it matches what is appended even where the
    // conversion changes the text.
    const QByteArray bytes = text.toLatin1();
    appendU32(out, static_cast<quint32>(bytes.size()));
    out.append(bytes);
}

QByteArray header(unsigned char type)
{
    QByteArray out;
    // debugStreamReader searches for this byte to find the next possible start after a bad
    // message.
    out.append(char(0xFF));
    out.append(char(type));
    return out;
}

quint32 readU32(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

qint64 readI64(const QByteArray &data, int offset)
{
    return qFromLittleEndian<qint64>(data.constData() + offset);
}

// True when the message holds `length` bytes from `offset` on; guards against
// announced lengths that run past what was received.
bool holds(const QByteArray &data, int offset, quint32 length)
{
    return static_cast<quint64>(offset) + length <= static_cast<quint64>(data.size());
}

} // namespace

// A three-character text gives 2 + 16 + 8 + 4 + 3 + 2 = 35 bytes, with its length at offset 26 and
// the text from 30.
QByteArray debugMessage::createDebugMessage() const
{
    QByteArray out = header(debugText);
    out.append(UUID.byteArray());
    appendI64(out, static_cast<qint64>(timestamp));
    appendText(out, debugData);
    out.append(2, '\0');
    return out;
}

QByteArray debugMessage::createRegistrationMessage() const
{
    QByteArray out = header(registration);
    out.append(UUID.byteArray());
    out.append(parentUUID.byteArray());
    appendU32(out, componentType);
    appendText(out, componentName);
    out.append(2, '\0');
    return out;
}

QByteArray debugMessage::createDataMessage(const QString &tag, const QVariant &data) const
{
    // The last of bool, int, double and text the value converts to names its encoding.
    quint32 code = 0;
    // A value that converts to none of the four keeps code 0 and no bytes; its size of 0, not 1,
    // tells it from a bool.
    QByteArray valueBytes;
    // canConvert asks about the type, not the content: an int 42 converts to text, so it goes out
    // as code 3 with the two characters of 42.
    if (data.canConvert<QString>()) {
        code = 3;
        valueBytes = data.toString().toLatin1();
    } else if (data.canConvert<double>()) {
        code = 2;
        char b[8];
        qToLittleEndian(data.toDouble(), b);
        valueBytes = QByteArray(b, 8);
    } else if (data.canConvert<int>()) {
        code = 1;
        char b[4];
        qToLittleEndian(static_cast<qint32>(data.toInt()), b);
        valueBytes = QByteArray(b, 4);
    } else if (data.canConvert<bool>()) {
        code = 0;
        valueBytes = QByteArray(1, data.toBool() ? 1 : 0);
    }

    QByteArray out = header(dataValue);
    out.append(UUID.byteArray());
    // The size and code of the value come before the tag, its bytes after it: size at 18, code at
    // 22, tag length at 26, tag from 30.
    appendU32(out, static_cast<quint32>(valueBytes.size()));
    appendU32(out, code);
    appendText(out, tag);
    out.append(valueBytes);
    out.append(2, '\0');
    return out;
}

bool debugMessage::parseMessage(const QByteArray &data)
{
    // Header and UUID take 2 + 16 bytes, and every type has them.
    if (data.size() < 18)
        return false;
    const unsigned char type = static_cast<unsigned char>(data.at(1));

    switch (type) {
    case debugText:
        // The first test proves the length field is present before readU32, which checks no
        // bounds, reads it; the second covers the text it announces.
        if (!holds(data, 30, 0) || !holds(data, 30, readU32(data, 26)))
            return false;
        break;
    case registration:
        if (!holds(data, 42, 0) || !holds(data, 42, readU32(data, 38)))
            return false;
        break;
    case dataValueWithTime:
        if (!holds(data, 38, 0) || !holds(data, 38, readU32(data, 34)))
            return false;
        break;
    default:
        break;
    }

    // Fields are assigned only after the checks pass, so a refused message leaves the object as it
    // was.
    messageType = type;
    UUID.fromByteArray(data.mid(2, 16));

    switch (type) {
    case debugText: {
        timestamp = static_cast<time_t>(readI64(data, 18));
        const int n = static_cast<int>(readU32(data, 26));
        debugData = QString::fromLatin1(data.constData() + 30, n);
        break;
    }
    case registration: {
        parentUUID.fromByteArray(data.mid(18, 16));
        componentType = readU32(data, 34);
        const int n = static_cast<int>(readU32(data, 38));
        componentName = QString::fromLatin1(data.constData() + 42, n);
        break;
    }
    case dataValueWithTime: {
        timestamp = static_cast<time_t>(readI64(data, 18));
        const int t = static_cast<int>(readU32(data, 34));
        tag = QString::fromLatin1(data.constData() + 38, t);
        break;
    }
    default:
        break;
    }
    return true;
}

QDateTime debugMessage::timestampDateTime() const
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(timestamp), Qt::LocalTime);
}

void debugMessage::printMessageDetails() const
{
    if (messageType == debugText) {
        std::printf("Debug Message\n");
        std::printf("       My UUID = %s\n", UUID.toString().toLatin1().constData());
        std::printf("     Timestamp = (%li) %s\n", static_cast<long>(timestamp),
            timestampDateTime().toString(Qt::TextDate).toLatin1().constData());
        std::printf("    Debug Data = %s\n", debugData.toLatin1().constData());
    } else if (messageType == registration) {
        std::printf("Registration Message\n");
        std::printf("Component Type = %i\n", componentType);
        std::printf("       My UUID = %s\n", UUID.toString().toLatin1().constData());
        std::printf("   Parent UUID = %s\n", parentUUID.toString().toLatin1().constData());
        std::printf("Component Name = %s\n", componentName.toLatin1().constData());
    }
    std::fflush(stdout);
}

int debugMessage::effectiveSeverity() const
{
    // A severity given at the log call wins over the level: level 3 logged as a warning stays a
    // warning.
    if (severity != fromLevel)
        return severity;
    if (level == 0)
        return notice;
    return level == 1 ? info : debug;
}
