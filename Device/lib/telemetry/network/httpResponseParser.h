#ifndef HTTPRESPONSEPARSER_H
#define HTTPRESPONSEPARSER_H

#include <QByteArray>
#include <QString>

// Reads one HTTP/1.1 response from the bytes of a connection as they arrive:
// the status line, the headers, and a body framed by Content-Length, by
// chunked transfer coding, or by the end of the connection. Interim (1xx)
// responses are skipped. The header block and the body are each bounded, so
// a broken or hostile server cannot make us hold unbounded memory.
class httpResponseParser
{
public:
    static constexpr int defaultLimit = 1024 * 1024;

    enum class state { incomplete, complete, failed };

    explicit httpResponseParser(int limit = defaultLimit) : m_limit(limit) { }

    // Starts a new response; call before each request.
    void reset();
    // Takes the next bytes of the connection. Bytes beyond the end of the
    // response are left unread in `data`, and the connection is then not kept.
    state feed(QByteArray &data);
    // The peer closed the connection: a body framed by the close ends here,
    // anything else is cut short.
    state finish();

    state current() const { return m_state; }
    // Nothing at all of the response has arrived yet.
    bool untouched() const { return m_untouched; }
    int status() const { return m_status; }
    const QByteArray &reason() const { return m_reason; }
    const QByteArray &body() const { return m_body; }
    // Whether the server lets the connection serve the next request.
    bool keepAlive() const { return m_keepAlive; }
    // Why the response could not be read, when failed.
    const QString &error() const { return m_error; }

private:
    enum class stage { head, fixedBody, chunkSize, chunkData, chunkDataEnd, trailer, bodyToClose, done };

    bool parseHead(const QByteArray &head);
    bool takeBody(QByteArray &data, qint64 count);
    // Removes and returns one CRLF-terminated line, or false when none is complete yet.
    bool takeLine(QByteArray &data, QByteArray &line);
    state fail(const QString &why);

    int m_limit;
    state m_state = state::incomplete;
    stage m_stage = stage::head;
    bool m_untouched = true;
    QByteArray m_pending;
    int m_status = 0;
    QByteArray m_reason;
    QByteArray m_body;
    qint64 m_remaining = 0;
    bool m_keepAlive = true;
    QString m_error;
};

#endif
