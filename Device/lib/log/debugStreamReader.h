#ifndef DEBUGSTREAMREADER_H
#define DEBUGSTREAMREADER_H

#include <QByteArray>

class debugMessage;

// Splits a network log stream (encoded messages back to back, nothing between
// them) into messages. Bytes that cannot start a message are skipped until the
// next one that can, so a viewer survives garbage and recovers.
class debugStreamReader
{
public:
    // A message announcing more than this is refused rather than buffered.
    static constexpr int defaultMaxMessageSize = 1024 * 1024;

    explicit debugStreamReader(int maxMessageSize = defaultMaxMessageSize);

    void append(const QByteArray &bytes);

    // Takes the next complete message off the stream into `message`; false
    // when none is complete yet.
    bool next(debugMessage *message);

    // Bytes skipped so far because no valid message started there.
    qint64 skippedBytes() const { return m_skipped; }

private:
    enum class frame { incomplete, invalid, complete };
    frame frameLength(qint64 *length) const;
    void skip(int bytes);

    QByteArray m_buffer;
    // Where the next message may start; the bytes before it are taken.
    int m_position;
    int m_maxMessageSize;
    qint64 m_skipped;
};

#endif
