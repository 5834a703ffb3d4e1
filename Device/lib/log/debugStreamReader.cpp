#include "debugStreamReader.h"

#include <QtEndian>

#include "debugMessage.h"

namespace
{

// Where each type announces its lengths: the offset of the fixed part's end,
// and the offsets of the length fields whose sum follows it.
struct layout {
    int fixed;
    int firstLength;
    int secondLength; // -1 when the type has one length field
};

bool layoutOf(unsigned char type, layout *out)
{
    switch (type) {
    case debugMessage::debugText:
        *out = { 30, 26, -1 };
        return true;
    case debugMessage::registration:
        *out = { 42, 38, -1 };
        return true;
    case debugMessage::dataValue:
        *out = { 30, 26, 18 };
        return true;
    case debugMessage::dataValueWithTime:
        *out = { 38, 34, 26 };
        return true;
    default:
        return false;
    }
}

quint32 lengthAt(const char *data, int offset)
{
    return qFromLittleEndian<quint32>(data + offset);
}

} // namespace

debugStreamReader::debugStreamReader(int maxMessageSize) : m_position(0), m_maxMessageSize(maxMessageSize), m_skipped(0)
{
}

void debugStreamReader::append(const QByteArray &bytes)
{
    // What was taken off since the last read goes in one move, not a move
    // per message or skipped byte.
    m_buffer.remove(0, m_position);
    m_position = 0;
    m_buffer.append(bytes);
}

debugStreamReader::frame debugStreamReader::frameLength(qint64 *length) const
{
    const int available = m_buffer.size() - m_position;
    const char *data = m_buffer.constData() + m_position;
    if (available < 1)
        return frame::incomplete;
    if (static_cast<unsigned char>(data[0]) != 0xFF)
        return frame::invalid;
    if (available < 2)
        return frame::incomplete;
    layout l;
    if (!layoutOf(static_cast<unsigned char>(data[1]), &l))
        return frame::invalid;
    if (available < l.fixed)
        return frame::incomplete;

    // 64-bit sum: two announced 32-bit lengths cannot wrap around.
    qint64 total = qint64(l.fixed) + lengthAt(data, l.firstLength) + 2;
    if (l.secondLength >= 0)
        total += lengthAt(data, l.secondLength);
    if (total > m_maxMessageSize)
        return frame::invalid;
    if (available < total)
        return frame::incomplete;
    if (data[total - 2] != 0 || data[total - 1] != 0)
        return frame::invalid;
    *length = total;
    return frame::complete;
}

void debugStreamReader::skip(int bytes)
{
    m_position += bytes;
    m_skipped += bytes;
}

bool debugStreamReader::next(debugMessage *message)
{
    for (;;) {
        qint64 length = 0;
        switch (frameLength(&length)) {
        case frame::incomplete:
            return false;
        case frame::invalid: {
            // Resynchronise at the next byte that could start a message.
            const int start = m_buffer.indexOf(char(0xFF), m_position + 1);
            skip((start < 0 ? m_buffer.size() : start) - m_position);
            break;
        }
        case frame::complete: {
            const QByteArray whole = m_buffer.mid(m_position, int(length));
            m_position += int(length);
            debugMessage decoded;
            if (decoded.parseMessage(whole)) {
                *message = decoded;
                return true;
            }
            m_skipped += length;
            break;
        }
        }
    }
}
