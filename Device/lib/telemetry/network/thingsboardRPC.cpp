#include "thingsboardRPC.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <cstdio>

thingsboardRPC::thingsboardRPC(const QString &host, const QString &accessToken, QObject *parent, int retryDelayMs,
    const QString &scheme, int transferTimeoutMs)
    : QObject(parent),
      m_connManager(new QNetworkAccessManager()),
      m_accessToken(accessToken),
      m_retryDelayMs(retryDelayMs)
{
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
    const bool failed = reply->error() != QNetworkReply::NoError;
    if (failed)
        std::printf("Network reply error - %s\n", masked(reply->errorString()).toLatin1().constData());
    else
        std::printf("Network Answer - %s\n", masked(QString::fromUtf8(reply->readAll())).toLatin1().constData());
    std::fflush(stdout);
    reply->deleteLater();

    // An immediate failure (no route, unknown host) would otherwise spin.
    if (failed)
        QTimer::singleShot(m_retryDelayMs, this, &thingsboardRPC::startQuery);
    else
        startQuery();
}
