#ifndef THINGSBOARDRPC_H
#define THINGSBOARDRPC_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <memory>

class debugComponent;
class httpConnection;
class repeatedFailure;

// Polls a ThingsBoard server for remote procedure calls addressed to this
// device and prints each answer that carries a call. Queries start at least a
// minimum gap apart, and the gap doubles (up to a maximum) with every empty or
// failed answer in a row, so a server that answers at once cannot make the
// controller poll in a tight loop; an error waits at least the retry delay.
// A call ({"id":..,"method":..,"params":..}) is handed on through callReceived;
// whoever carries it out answers through reply(), which posts the response to
// the device's RPC reply address.
// Answers go out on a connection of their own, one after another, so that an
// answer never waits behind the query the server is holding open.
class thingsboardRPC : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultRetryDelayMs = 5000;
    static constexpr int defaultMinimumGapMs = 1000;
    static constexpr int defaultMaximumGapMs = 30000;
    // What of an answer or a body goes into a log line.
    static constexpr int loggedBytes = 300;
    // A call is a few dozen bytes. A larger body is refused unread: Qt 5's JSON
    // reader never frees what a repeated key held, so a hostile body of a
    // megabyte would cost megabytes at every poll.
    static constexpr int maxCallBytes = 2048;
    // Longer than the server's own wait for a call, so only a dead link trips it.
    static constexpr int defaultTransferTimeoutMs = 60000;

    // `host` may carry a port ("host:8080"). The access token is a secret of the
    // installation: it goes into the request URL and nowhere else.
    thingsboardRPC(const QString &host, const QString &accessToken, QObject *parent = nullptr,
        int retryDelayMs = defaultRetryDelayMs, const QString &scheme = QStringLiteral("https"),
        int transferTimeoutMs = defaultTransferTimeoutMs);
    ~thingsboardRPC() override;

    debugComponent *debug() const { return m_debug.get(); }
    // The gap between the starts of two queries: `minimumMs` after a call,
    // doubling up to `maximumMs` while the answers are empty or errors.
    void setPollGaps(int minimumMs, int maximumMs);

public Q_SLOTS:
    // Posts `response` as the answer to call `id`.
    void reply(int id, const QJsonObject &response);

Q_SIGNALS:
    void callReceived(int id, const QString &method, const QJsonValue &params);

private:
    void startQuery();
    void queryAnswered(const QByteArray &body, const QString &error);
    // True when `body` was a call and was handed on.
    bool takeCall(const QByteArray &body);
    void replyDelivered(const QString &error);
    QString masked(const QString &text) const;

    std::unique_ptr<debugComponent> m_debug;
    // A server that keeps failing, or keeps sending what is no call, is told of
    // once and then counted, not at every poll.
    std::unique_ptr<repeatedFailure> m_queryFailure;
    std::unique_ptr<repeatedFailure> m_badCall;
    std::unique_ptr<repeatedFailure> m_replyFailure;
    httpConnection *m_query;
    httpConnection *m_answers;
    QByteArray m_target;
    QString m_accessToken;
    int m_retryDelayMs;
    int m_minimumGapMs = defaultMinimumGapMs;
    int m_maximumGapMs = defaultMaximumGapMs;
    // Empty or failed answers in a row.
    int m_quietAnswers = 0;
    QElapsedTimer m_sinceQuery;
};

#endif
