#include "httpResponseParser.h"

#include <QList>

#include <algorithm>
#include <cctype>

namespace
{

bool allDigits(const QByteArray &text)
{
    // Stricter than Qt's number parsing, which accepts a sign or surrounding spaces; empty text is
    // refused too.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Where the header block ends: at the first empty line, each line ended by LF
// with or without CR before it (a recipient may take a bare LF as a line end).
// -1 while no empty line has come; `markerBytes` is the length of the end.
int headEnd(const QByteArray &bytes, int from, int *markerBytes)
{
    for (int lf = bytes.indexOf('\n', from); lf >= 0; lf = bytes.indexOf('\n', lf + 1)) {
        int next = lf + 1;
        if (next < bytes.size() && bytes.at(next) == '\r')
            ++next;
        if (next < bytes.size() && bytes.at(next) == '\n') {
            const int end = lf > 0 && bytes.at(lf - 1) == '\r' ? lf - 1 : lf;
            *markerBytes = next + 1 - end;
            return end;
        }
    }
    return -1;
}

bool allHexDigits(const QByteArray &text)
{
    // The cast matters because isxdigit() is undefined for a negative char.
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

} // namespace

// Starts again from the member initialisers and carries over just the limit.
void httpResponseParser::reset()
{
    *this = httpResponseParser(m_limit);
}

httpResponseParser::state httpResponseParser::fail(const QString &why)
{
    // Partial data is dropped, while the status, the reason and the untouched flag stay as they
    // were.
    m_error = why;
    m_state = state::failed;
    m_pending.clear();
    m_body.clear();
    return m_state;
}

bool httpResponseParser::takeLine(QByteArray &data, QByteArray &line)
{
    const int end = data.indexOf('\n');
    if (end < 0) {
        // An unfinished line is kept for the next call: "1" followed later by "a\r\n" gives the
        // line "1a". `data` ends up empty, which also ends the loop in feed().
        m_pending += data;
        data.clear();
        return false;
    }
    m_pending += data.left(end + 1);
    data.remove(0, end + 1);
    line = m_pending;
    m_pending.clear();
    // A line feed alone is accepted as a line end. Testing the joined line also catches a "\r"
    // that came in an earlier segment.
    line.chop(line.endsWith("\r\n") ? 2 : 1);
    return true;
}

bool httpResponseParser::takeBody(QByteArray &data, qint64 count)
{
    // Callers pass m_remaining as `count`, so it cannot drop below zero. With 10 bytes due and 4
    // at hand, 4 are taken, 6 remain and the result is false.
    const int n = int(qMin<qint64>(count, data.size()));
    m_body += data.left(n);
    data.remove(0, n);
    m_remaining -= n;
    return m_remaining == 0;
}

bool httpResponseParser::parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    QByteArray statusLine = lines.first();
    if (statusLine.endsWith('\r'))
        statusLine.chop(1);
    // "HTTP/1.x 200 OK"; the reason phrase may be empty.
    const int firstSpace = statusLine.indexOf(' ');
    const QByteArray version = statusLine.left(firstSpace);
    const QByteArray code = statusLine.mid(firstSpace + 1, 3);
    if (firstSpace < 0 || !version.startsWith("HTTP/1.") || code.size() != 3 || !allDigits(code)
        || (statusLine.size() > firstSpace + 4 && statusLine.at(firstSpace + 4) != ' ')) {
        fail(QStringLiteral("Protocol error: no HTTP/1 status line"));
        return false;
    }
    // Three digits are not yet a status: HTTP's codes run from 100 to 599.
    m_status = code.toInt();
    if (m_status < 100 || m_status > 599) {
        fail(QStringLiteral("Protocol error: no HTTP/1 status line"));
        return false;
    }
    m_reason = statusLine.mid(firstSpace + 5);
    const bool http10 = version == "HTTP/1.0";

    // An obsolete folded line continues the field before it; it is joined to
    // that field with a space before anything is read.
    QList<QByteArray> fields;
    for (int i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t')) {
            if (fields.isEmpty()) {
                fail(QStringLiteral("Protocol error: malformed header line"));
                return false;
            }
            fields.last() += ' ' + line.trimmed();
        } else {
            fields.append(line);
        }
    }

    QByteArray contentLength;
    QByteArray transferCoding;
    QList<QByteArray> connection;
    for (const QByteArray &line : qAsConst(fields)) {
        const int colon = line.indexOf(':');
        const QByteArray name = line.left(colon).toLower();
        // No white space may stand between a field name and its colon.
        if (colon <= 0 || name.contains(' ') || name.contains('\t')) {
            fail(QStringLiteral("Protocol error: malformed header line"));
            return false;
        }
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // Repeated lengths that differ make the framing ambiguous.
            if (!allDigits(value) || (!contentLength.isEmpty() && contentLength != value)) {
                fail(QStringLiteral("Protocol error: invalid Content-Length"));
                return false;
            }
            contentLength = value;
        } else if (name == "transfer-encoding") {
            transferCoding = value.toLower();
        } else if (name == "connection") {
            for (const QByteArray &token : value.toLower().split(','))
                connection.append(token.trimmed());
        }
    }
    m_keepAlive = http10 ? connection.contains("keep-alive") : !connection.contains("close");

    if (m_status == 101) {
        // Nothing asked to switch protocols: what follows is not HTTP we can read.
        fail(QStringLiteral("Protocol error: unexpected 101 Switching Protocols"));
        return false;
    }
    if (m_status / 100 == 1 || m_status == 204 || m_status == 304) {
        m_stage = stage::done;
    } else if (!transferCoding.isEmpty()) {
        // No coding was asked for (no TE header), so chunked alone can be read:
        // a body under gzip or any other coding is not the answer's text.
        if (transferCoding.trimmed() != "chunked") {
            fail(QStringLiteral("Protocol error: unsupported transfer coding \"%1\"")
                    .arg(QString::fromLatin1(transferCoding)));
            return false;
        }
        m_stage = stage::chunkSize;
        // A length beside the chunks is the sender's fault: the framing is
        // taken from the chunks, and the connection not trusted with more.
        if (!contentLength.isEmpty())
            m_keepAlive = false;
    } else if (!contentLength.isEmpty()) {
        bool ok = false;
        m_remaining = contentLength.toLongLong(&ok);
        if (!ok || m_remaining > m_limit) {
            fail(QStringLiteral("Reply body larger than %1 bytes").arg(m_limit));
            return false;
        }
        m_stage = m_remaining == 0 ? stage::done : stage::fixedBody;
    } else {
        m_stage = stage::bodyToClose;
        m_keepAlive = false;
    }
    return true;
}

httpResponseParser::state httpResponseParser::feed(QByteArray &data)
{
    if (!data.isEmpty())
        m_untouched = false;
    while (m_state == state::incomplete && !data.isEmpty()) {
        QByteArray line;
        switch (m_stage) {
        case stage::head: {
            // The end marker may straddle two segments.
            const int from = qMax(0, m_pending.size() - 2);
            m_pending += data;
            data.clear();
            int markerBytes = 0;
            const int end = headEnd(m_pending, from, &markerBytes);
            if (end < 0) {
                if (m_pending.size() > m_limit)
                    return fail(QStringLiteral("Reply header larger than %1 bytes").arg(m_limit));
                break;
            }
            if (end > m_limit)
                return fail(QStringLiteral("Reply header larger than %1 bytes").arg(m_limit));
            data = m_pending.mid(end + markerBytes);
            const QByteArray head = m_pending.left(end);
            m_pending.clear();
            if (!parseHead(head))
                return m_state;
            // An interim answer (100 Continue) comes before the real one.
            if (m_status / 100 == 1 && m_status != 101)
                m_stage = stage::head;
            break;
        }
        case stage::fixedBody:
            if (takeBody(data, m_remaining))
                m_stage = stage::done;
            break;
        case stage::chunkSize: {
            if (!takeLine(data, line))
                break;
            const int extensions = line.indexOf(';');
            const QByteArray size = (extensions < 0 ? line : line.left(extensions)).trimmed();
            bool ok = allHexDigits(size) && size.size() <= 8;
            m_remaining = ok ? size.toLongLong(&ok, 16) : 0;
            if (!ok)
                return fail(QStringLiteral("Protocol error: malformed chunk size"));
            if (m_body.size() + m_remaining > m_limit)
                return fail(QStringLiteral("Reply body larger than %1 bytes").arg(m_limit));
            m_stage = m_remaining == 0 ? stage::trailer : stage::chunkData;
            break;
        }
        case stage::chunkData:
            if (takeBody(data, m_remaining))
                m_stage = stage::chunkDataEnd;
            break;
        case stage::chunkDataEnd:
            if (!takeLine(data, line))
                break;
            if (!line.isEmpty())
                return fail(QStringLiteral("Protocol error: chunk longer than its size"));
            m_stage = stage::chunkSize;
            break;
        case stage::trailer:
            if (!takeLine(data, line))
                break;
            // Counted so that the trailer is bounded like a header block.
            m_remaining += line.size() + 2;
            if (line.isEmpty())
                m_stage = stage::done;
            break;
        case stage::bodyToClose:
            m_body += data;
            data.clear();
            if (m_body.size() > m_limit)
                return fail(QStringLiteral("Reply body larger than %1 bytes").arg(m_limit));
            break;
        case stage::done:
            break;
        }
        // A line that never ends is as bad as a header block that never ends.
        if (m_pending.size() > m_limit || (m_stage == stage::trailer && m_remaining > m_limit))
            return fail(QStringLiteral("Reply header larger than %1 bytes").arg(m_limit));
        if (m_stage == stage::done)
            m_state = state::complete;
    }
    if (m_state == state::incomplete && m_stage == stage::done)
        m_state = state::complete;
    // Nothing was asked after this answer: bytes beyond it mean the framing
    // went wrong somewhere, and the connection must not carry another request.
    if (m_state == state::complete && !data.isEmpty())
        m_keepAlive = false;
    return m_state;
}

httpResponseParser::state httpResponseParser::finish()
{
    if (m_state != state::incomplete)
        return m_state;
    // Here the close is the proper end, even of an empty body. In other unfinished stages it is a
    // failure: 4 bytes of a Content-Length of 10 are not passed off as a whole answer.
    if (m_stage == stage::bodyToClose) {
        m_state = state::complete;
        return m_state;
    }
    return fail(QStringLiteral("Connection closed"));
}
