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

quint32 lengthAt(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

} // namespace

debugStreamReader::debugStreamReader(int maxMessageSize) : m_maxMessageSize(maxMessageSize), m_skipped(0) { }

void debugStreamReader::append(const QByteArray &bytes)
{
    m_buffer.append(bytes);
}

debugStreamReader::frame debugStreamReader::frameLength(qint64 *length) const
{
    if (m_buffer.isEmpty())
        return frame::incomplete;
    if (static_cast<unsigned char>(m_buffer.at(0)) != 0xFF)
        return frame::invalid;
    if (m_buffer.size() < 2)
        return frame::incomplete;
    layout l;
    if (!layoutOf(static_cast<unsigned char>(m_buffer.at(1)), &l))
        return frame::invalid;
    if (m_buffer.size() < l.fixed)
        return frame::incomplete;

    // 64-bit sum: two announced 32-bit lengths cannot wrap around.
    qint64 total = qint64(l.fixed) + lengthAt(m_buffer, l.firstLength) + 2;
    if (l.secondLength >= 0)
        total += lengthAt(m_buffer, l.secondLength);
    if (total > m_maxMessageSize)
        return frame::invalid;
    if (m_buffer.size() < total)
        return frame::incomplete;
    if (m_buffer.at(int(total) - 2) != 0 || m_buffer.at(int(total) - 1) != 0)
        return frame::invalid;
    *length = total;
    return frame::complete;
}

void debugStreamReader::skip(int bytes)
{
    m_buffer.remove(0, bytes);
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
            const int start = m_buffer.indexOf(char(0xFF), 1);
            skip(start < 0 ? m_buffer.size() : start);
            break;
        }
        case frame::complete: {
            const QByteArray whole = m_buffer.left(int(length));
            m_buffer.remove(0, int(length));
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
