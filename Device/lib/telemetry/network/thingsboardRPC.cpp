#include "thingsboardRPC.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#include "debugComponent.h"

thingsboardRPC::thingsboardRPC(const QString &host, const QString &accessToken, QObject *parent, int retryDelayMs,
    const QString &scheme, int transferTimeoutMs)
    : QObject(parent),
      m_debug(std::make_unique<debugComponent>()),
      m_connManager(new QNetworkAccessManager()),
      m_accessToken(accessToken),
      m_retryDelayMs(retryDelayMs)
{
    m_debug->configure(QStringLiteral("ThingsBoard RPC"), 21, -1);
    // The token is percent-encoded as one path segment, so no character in it
    // can change the host or the path of the request.
    m_request.setUrl(QUrl(scheme + QStringLiteral("://") + host + QStringLiteral("/api/v1/")
            + QString::fromLatin1(QUrl::toPercentEncoding(accessToken)) + QStringLiteral("/rpc"),
        QUrl::TolerantMode));
    m_request.setTransferTimeout(transferTimeoutMs);
    connect(m_connManager, &QNetworkAccessManager::finished, this, &thingsboardRPC::connectionComplete);
    startQuery();
}

thingsboardRPC::~thingsboardRPC()
{
    // Replies cancelled by the manager's end must not start a new query.
    m_connManager->disconnect(this);
    delete m_connManager;
}

void thingsboardRPC::startQuery()
{
    m_connManager->get(m_request);
}

QString thingsboardRPC::masked(const QString &text) const
{
    // Qt's error texts quote the request URL, which holds the token.
    if (m_accessToken.isEmpty())
        return text;
    QString out = text;
    out.replace(m_accessToken, QStringLiteral("$APIKEY"));
    out.replace(QString::fromLatin1(QUrl::toPercentEncoding(m_accessToken)), QStringLiteral("$APIKEY"));
    return out;
}

void thingsboardRPC::connectionComplete(QNetworkReply *reply)
{
    if (reply->operation() == QNetworkAccessManager::PostOperation) {
        replyDelivered(reply);
        return;
    }
    const bool failed = reply->error() != QNetworkReply::NoError;
    const QByteArray body = failed ? QByteArray() : reply->readAll();
    if (failed)
        std::printf("Network reply error - %s\n", masked(reply->errorString()).toLatin1().constData());
    else
        std::printf("Network Answer - %s\n", masked(QString::fromUtf8(body)).toLatin1().constData());
    std::fflush(stdout);
    if (!failed)
        takeCall(body);
    reply->deleteLater();

    // An immediate failure (no route, unknown host) would otherwise spin.
    if (failed)
        QTimer::singleShot(m_retryDelayMs, this, &thingsboardRPC::startQuery);
    else
        startQuery();
}

void thingsboardRPC::takeCall(const QByteArray &body)
{
    // An empty answer is the server's "no call within its wait".
    if (body.trimmed().isEmpty())
        return;
    const QJsonObject call = QJsonDocument::fromJson(body).object();
    const QJsonValue id = call.value(QStringLiteral("id"));
    const QJsonValue method = call.value(QStringLiteral("method"));
    if (!id.isDouble() || !method.isString()) {
        m_debug->log(QStringLiteral("RPC call not understood: %1").arg(masked(QString::fromUtf8(body))), 0);
        return;
    }
    m_debug->log(QStringLiteral("RPC call %1: %2").arg(id.toInt()).arg(method.toString()), 1);
    Q_EMIT callReceived(id.toInt(), method.toString(), call.value(QStringLiteral("params")));
}

void thingsboardRPC::reply(int id, const QJsonObject &response)
{
    QNetworkRequest request(m_request);
    QUrl url = request.url();
    url.setPath(url.path(QUrl::FullyEncoded) + QLatin1Char('/') + QString::number(id), QUrl::StrictMode);
    request.setUrl(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    m_connManager->post(request, QJsonDocument(response).toJson(QJsonDocument::Compact));
}

void thingsboardRPC::replyDelivered(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError)
        m_debug->log(QStringLiteral("RPC answer not delivered: %1").arg(masked(reply->errorString())), 0);
    reply->deleteLater();
}
