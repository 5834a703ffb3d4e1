/*
 * Polls an HTTP endpoint for remote calls, emits each understood one as a signal and posts the
 * answers back. The constructor sends the first GET; from then on the loop drives itself:
 * queryAnswered judges each result, lets takeCall parse it and arranges the next startQuery, so
 * polls follow one another instead of overlapping. Answers travel over a second connection, and
 * replyDelivered records how they fared.
 */
#include "thingsboardRPC.h"

#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <limits>

#include "debugComponent.h"
#include "httpConnection.h"
#include "jsonNumber.h"
#include "repeatedFailure.h"

thingsboardRPC::thingsboardRPC(const QString &host, const QString &accessToken, QObject *parent, int retryDelayMs,
    const QString &scheme, int transferTimeoutMs)
    : QObject(parent),
      m_debug(std::make_unique<debugComponent>()),
      m_queryFailure(std::make_unique<repeatedFailure>(repeatedFailure::sink([](const QString &line, int, int) {
          std::printf("%s\n", line.toLatin1().constData());
          // Stdout is fully buffered when it is not a terminal, so without the flush the line
          // could sit unseen for a long time.
          std::fflush(stdout);
      }))),
      m_badCall(std::make_unique<repeatedFailure>(m_debug.get())),
      m_replyFailure(std::make_unique<repeatedFailure>(m_debug.get())),
      m_accessToken(accessToken),
      m_retryDelayMs(retryDelayMs)
{
    m_debug->configure(QStringLiteral("ThingsBoard RPC"), 21, -1);
    // The token is percent-encoded as one path segment, so no character in it
    // can change the host or the path of the request.
    const QUrl url(scheme + QStringLiteral("://") + host + QStringLiteral("/api/v1/")
            + QString::fromLatin1(QUrl::toPercentEncoding(accessToken)) + QStringLiteral("/rpc"),
        QUrl::TolerantMode);
    m_target = url.path(QUrl::FullyEncoded).toLatin1();
    m_query = new httpConnection(url, transferTimeoutMs, this);
    m_answers = new httpConnection(url, transferTimeoutMs, this);
    connect(m_query, &httpConnection::finished, this,
        [this](int, const QByteArray &body, const QString &error) { queryAnswered(body, error); });
    connect(m_answers, &httpConnection::finished, this,
        [this](int, const QByteArray &, const QString &error) { replyDelivered(error); });
    // Comes last: both finished() handlers and m_target must be in place before a query can end.
    startQuery();
}

// Defined here because the unique_ptr members need the complete types to delete them.
thingsboardRPC::~thingsboardRPC() = default;

void thingsboardRPC::setPollGaps(int minimumMs, int maximumMs)
{
    // A negative minimum becomes 0, and a maximum below the minimum is raised to it: (500, 200)
    // gives 500 and 500. A minimum of 0 stays 0 however often it is doubled.
    m_minimumGapMs = qMax(0, minimumMs);
    m_maximumGapMs = qMax(m_minimumGapMs, maximumMs);
}

void thingsboardRPC::startQuery()
{
    m_sinceQuery.start();
    m_query->get(m_target);
}

namespace
{

// A server may send megabytes: the log gets their start and their size.
QString cut(const QString &text)
{
    if (text.size() <= thingsboardRPC::loggedBytes)
        return text;
    return text.left(thingsboardRPC::loggedBytes) + QStringLiteral("... (%1 characters)").arg(text.size());
}

} // namespace

QString thingsboardRPC::masked(const QString &text) const
{
    // Error texts quote the request URL, which holds the token.
    if (m_accessToken.isEmpty())
        return text;
    QString out = text;
    out.replace(m_accessToken, QStringLiteral("$APIKEY"));
    // In a URL the token "a b" reads "a%20b", which the plain replacement above does not match.
    out.replace(QString::fromLatin1(QUrl::toPercentEncoding(m_accessToken)), QStringLiteral("$APIKEY"));
    return out;
}

void thingsboardRPC::queryAnswered(const QByteArray &body, const QString &error)
{
    const bool failed = !error.isEmpty();
    // Masked before it is cut: a cut through the token would leave a piece that no longer matches.
    if (failed)
        m_queryFailure->failed(QStringLiteral("Network reply error - ") + cut(masked(error)));
    else
        m_queryFailure->succeeded();
    // An empty answer is the server's "no call within its wait": nothing to tell.
    // An answer that is no call counts as quiet too, so a server sending rubbish
    // is asked ever less often.
    const bool call = !failed && !body.trimmed().isEmpty() && takeCall(body);

    // The cap bounds both the counter and the doubling loop below.
    m_quietAnswers = call ? 0 : qMin(m_quietAnswers + 1, 30);
    qint64 gap = m_minimumGapMs;
    // With gaps of 100 and 1000, three quiet answers give 800; a fourth gives 1600, which is then
    // limited to 1000.
    for (int i = 0; i < m_quietAnswers && gap < m_maximumGapMs; ++i)
        gap *= 2;
    gap = qMin<qint64>(gap, m_maximumGapMs);
    // An immediate failure (no route, unknown host) waits the retry delay too.
    qint64 wait = gap - m_sinceQuery.elapsed();
    // The gap runs from the start of the query, so a long poll may have used it up; the retry
    // delay counts from the failure itself.
    if (failed)
        wait = qMax<qint64>(wait, m_retryDelayMs);
    if (wait > 0)
        QTimer::singleShot(int(wait), this, &thingsboardRPC::startQuery);
    else
        startQuery();
}

bool thingsboardRPC::takeCall(const QByteArray &body)
{
    if (body.size() > maxCallBytes) {
        m_badCall->failed(QStringLiteral("RPC call refused"),
            QStringLiteral("RPC call refused: %1 bytes, more than %2").arg(body.size()).arg(maxCallBytes), 0);
        return false;
    }
    // Malformed JSON yields an empty object, which the method check below turns away.
    const QJsonObject call = QJsonDocument::fromJson(body).object();
    const QJsonValue method = call.value(QStringLiteral("method"));
    qint64 id = 0;
    if (!jsonNumber::toInteger(call.value(QStringLiteral("id")), 0, std::numeric_limits<int>::max(), &id)
        || !method.isString()) {
        m_badCall->failed(QStringLiteral("RPC call not understood"),
            QStringLiteral("RPC call not understood: %1").arg(cut(masked(QString::fromUtf8(body)))), 0);
        return false;
    }
    m_badCall->succeeded();
    std::printf("Network Answer - %s\n", cut(masked(QString::fromUtf8(body))).toLatin1().constData());
    std::fflush(stdout);
    m_debug->log(QStringLiteral("RPC call %1: %2").arg(QString::number(id), method.toString()), 1);
    // The range check above makes the narrowing to int lossless. Directly connected slots run
    // before the next query is arranged.
    Q_EMIT callReceived(int(id), method.toString(), call.value(QStringLiteral("params")));
    return true;
}

void thingsboardRPC::reply(int id, const QJsonObject &response)
{
    // The call's id becomes the last path segment, so call 7 is answered at ".../rpc/7".
    m_answers->post(m_target + '/' + QByteArray::number(id), QByteArrayLiteral("application/json"),
        QJsonDocument(response).toJson(QJsonDocument::Compact));
}

void thingsboardRPC::replyDelivered(const QString &error)
{
    if (error.isEmpty())
        m_replyFailure->succeeded();
    else
        m_replyFailure->failed(QStringLiteral("RPC answers not delivered"),
            QStringLiteral("RPC answer not delivered: %1").arg(masked(error)), 0);
}
