/*
 * Stores the messages that pass the level check in a list guarded by clientLock. The text queries
 * all go through messages(), which copies the list under the lock, so they compare without holding
 * it and log can be called from another thread while waitFor polls.
 */
#include "captureDebugClient.h"

#include <QTest>

captureDebugClient::captureDebugClient(int level)
{
    logLevel = level;
}

void captureDebugClient::log(debugMessage message)
{
    QMutexLocker lock(&clientLock);
    if (outputRequired(message))
        captured.append(message);
}

QList<debugMessage> captureDebugClient::messages() const
{
    QMutexLocker lock(&clientLock);
    return captured;
}

QStringList captureDebugClient::texts() const
{
    QStringList list;
    for (const debugMessage &m : messages())
        list.append(m.debugData);
    return list;
}

bool captureDebugClient::contains(const QString &text) const
{
    return texts().contains(text);
}

int captureDebugClient::count(const QString &text) const
{
    return texts().count(text);
}

bool captureDebugClient::waitFor(const QString &text, int ms) const
{
    return QTest::qWaitFor([this, &text]() { return contains(text); }, ms);
}

void captureDebugClient::clear()
{
    QMutexLocker lock(&clientLock);
    captured.clear();
}
