/*
 * Forms a tree of log sources that stamp messages with their identity and pass them to the
 * attached clients. A client attached to one component is attached to the whole subtree below it,
 * each component registering itself before its messages follow. Messages logged before there is a
 * client are held, up to a limit, replayed when one is attached and then dropped. The held
 * messages and the last text are shared between threads under lastLogLock.
 */
#include "debugComponent.h"

#include <QProcess>

#include "debugClient.h"

debugComponent::debugComponent() : active(true), parent(nullptr), componentLevel(-1), componentType(0)
{
    my_uuid.generateUuid();
}

debugComponent::~debugComponent()
{
    // Both directions of the links are undone, since parents and children keep plain pointers to
    // each other and may be destroyed in either order.
    for (debugComponent *holder : qAsConst(holders))
        holder->children.removeAll(this);
    for (debugComponent *child : qAsConst(children)) {
        child->holders.removeAll(this);
        // A child can have several holders but only one parent, the latest to add it. If that is
        // another component, the link stays.
        if (child->parent == this)
            child->parent = nullptr;
    }
}

void debugComponent::configure(const QString &name, unsigned int type, int level)
{
    componentName = name;
    componentType = type;
    // A level of -1 leaves the earlier componentLevel in place.
    if (level != -1)
        componentLevel = level;
}

void debugComponent::enable()
{
    active = true;
}

void debugComponent::disable()
{
    active = false;
}

// The child is not owned. Links must not form a cycle, because attachClient and dropHeld descend
// through the children without a check and would not end.
void debugComponent::addChild(debugComponent *child)
{
    children.append(child);
    if (!child->holders.contains(this))
        child->holders.append(this);
    child->setParent(this);
}

void debugComponent::setParent(debugComponent *component)
{
    parent = component;
    const QList<debugClient *> parentClients = component->componentClient;
    // All the parent's clients are attached before anything is dropped, so that each of them gets
    // the held messages.
    for (debugClient *c : parentClients)
        attachClient(c);
    // Under a parent that has no clients yet, the messages wait for the tree's.
    if (!parentClients.isEmpty())
        dropHeld();
}

// Once this returns, the subtree's held messages are gone; a client registered later sees only
// what is logged from then on.
void debugComponent::registerWithClient(debugClient *client)
{
    attachClient(client);
    dropHeld();
}

void debugComponent::attachClient(debugClient *client)
{
    // A client listed twice would get each message twice. The registration below is still sent
    // again, because a component that has moved under a new parent must report that parent's UUID.
    if (!componentClient.contains(client))
        componentClient.append(client);
    client->registerComponent(registrationMessage());
    QList<debugMessage> waiting;
    {
        QMutexLocker lock(&lastLogLock);
        // Copied under the lock but replayed after its release, so lastLogLock is not held while
        // the client does its own locking and output. The originals stay for further clients until
        // dropHeld clears them.
        waiting = held;
    }
    for (const debugMessage &message : qAsConst(waiting))
        client->log(message);
    const QList<debugComponent *> kids = children;
    // Children come after their parent's registration, so a client learns of a parent before the
    // components that refer to it.
    for (debugComponent *child : kids)
        child->attachClient(client);
}

void debugComponent::dropHeld()
{
    {
        QMutexLocker lock(&lastLogLock);
        held.clear();
    }
    // Goes as deep as attachClient did, since that replayed the held messages of the whole
    // subtree.
    const QList<debugComponent *> kids = children;
    for (debugComponent *child : kids)
        child->dropHeld();
}

void debugComponent::setParentUUID(const QString &parentUUID)
{
    // A stand-alone stand-in: it only lends its identity to later registrations.
    auto standIn = std::make_unique<debugComponent>();
    standIn->setUUIDfromString(parentUUID);
    parent = standIn.get();
    standInParent = std::move(standIn);
}

void debugComponent::setUUIDfromString(const QString &parentUUID)
{
    my_uuid.fromString(parentUUID);
}

QString debugComponent::UUIDasString() const
{
    return my_uuid.toString();
}

uuidType debugComponent::uuid() const
{
    return my_uuid;
}

QString debugComponent::lastLog() const
{
    QMutexLocker lock(&lastLogLock);
    return lastLogMessage;
}

void debugComponent::log(const QString &text, int level)
{
    log(text, level, debugMessage::fromLevel);
}

// A disabled component returns at once: nothing is sent or held, and lastLog keeps its earlier
// text.
void debugComponent::log(const QString &text, int level, int severity)
{
    if (!active)
        return;

    debugMessage message;
    // An explicit level wins, then the configured one, then 0. With componentLevel 3, a call with
    // -1 logs at 3 and a call with 1 logs at 1.
    if (level != -1)
        message.level = static_cast<unsigned int>(level);
    else if (componentLevel != -1)
        message.level = static_cast<unsigned int>(componentLevel);
    else
        message.level = 0;
    message.UUID = my_uuid;
    message.componentName = componentName;
    message.timestamp = std::time(nullptr);
    message.debugData = text;
    message.severity = severity;

    for (debugClient *c : qAsConst(componentClient))
        c->log(message);

    QMutexLocker lock(&lastLogLock);
    lastLogMessage = text;
    // Held only while no client is attached. Once maxHeld is reached the newest messages are left
    // out, so the earliest ones survive.
    if (componentClient.isEmpty() && held.size() < maxHeld)
        held.append(message);
}

// An empty text means there was no problem, so callers can pass on a check's result without
// testing it.
void debugComponent::logProblem(const QString &problem)
{
    if (!problem.isEmpty())
        log(problem, -1, debugMessage::warning);
}

void debugComponent::log(QAbstractSocket::SocketError sktErr, int level)
{
    // Indexed by the numeric value of QAbstractSocket::SocketError, so the order must follow that
    // enum: SocketTimeoutError is 5 and picks the sixth text.
    static const char *const texts[] = {
        "The connection was refused by the peer (or timed out).",
        "The remote host closed the connection. Note that the client socket (i.e., this socket) will be closed after "
        "the remote close notification has been sent.",
        "The host address was not found.",
        "The socket operation failed because the application lacked the required privileges.",
        "The local system ran out of resources (e.g., too many sockets).",
        "The socket operation timed out.",
        "The datagram was larger than the operating system's limit (which can be as low as 8192 bytes).",
        "An error occurred with the network (e.g., the network cable was accidentally unplugged).",
        "The address specified to QAbstractSocket::bind() is already in use and was set to be exclusive.",
        "The address specified to QAbstractSocket::bind() does not belong to the host.",
        "The requested socket operation is not supported by the local operating system (e.g., lack of IPv6 support).",
        "The last operation attempted has not finished yet (still in progress in the background).",
        "The socket is using a proxy, and the proxy requires authentication.",
        "The SSL/TLS handshake failed, so the connection was closed.",
        "Could not contact the proxy server because the connection to that server was denied.",
        "The connection to the proxy server was closed unexpectedly (before the connection to the final peer was "
        "established).",
        "The connection to the proxy server timed out or the proxy server stopped responding in the authentication "
        "phase.",
        "The proxy address set with setProxy() (or the application proxy) was not found.",
        "The connection negotiation with the proxy server failed, because the response from the proxy server could not "
        "be understood.",
        "An operation was attempted while the socket was in a state that did not permit it.",
        "The SSL library being used reported an internal error. This is probably the result of a bad installation or "
        "misconfiguration of the library.",
        "Invalid data (certificate, key, cypher, etc.) was provided and its use resulted in an error in the SSL "
        "library.",
        "A temporary error occurred (e.g., operation would block and socket is non-blocking).",
    };
    const int value = static_cast<int>(sktErr);
    // UnknownSocketError is -1 and has no place in the table, so it is handled before the range
    // check, which drops other values outside the table without logging.
    if (value == -1) {
        log(QStringLiteral("An unidentified error occurred."), level, debugMessage::warning);
        return;
    }
    if (value < 0 || value >= static_cast<int>(sizeof(texts) / sizeof(texts[0])))
        return;
    log(QString::fromLatin1(texts[value]), level, debugMessage::warning);
}

void debugComponent::logLines(const QByteArray &output, int level)
{
    // Either line end starts a new line, as a terminal would show it.
    const QStringList pieces
        = QString::fromUtf8(output).replace(QLatin1Char('\r'), QLatin1Char('\n')).split(QLatin1Char('\n'));
    // Empty pieces are logged too: "a\r\nb" gives "a", an empty text and "b".
    for (const QString &piece : pieces)
        log(piece, level);
}

void debugComponent::logStdOut(QProcess *proc, int level)
{
    // Reading drains the channel, so each call logs only the output that has arrived since the one
    // before.
    logLines(proc->readAllStandardOutput(), level);
}

void debugComponent::logStdErr(QProcess *proc, int level)
{
    logLines(proc->readAllStandardError(), level);
}

debugMessage debugComponent::registrationMessage() const
{
    debugMessage message;
    message.messageType = debugMessage::registration;
    message.componentType = componentType;
    message.UUID = my_uuid;
    if (parent)
        message.parentUUID = parent->my_uuid;
    message.timestamp = std::time(nullptr);
    message.componentName = componentName;
    return message;
}
