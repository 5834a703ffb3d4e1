/*
 * Turns bytes from a file descriptor and from local socket clients into lines, and passes the
 * non-blank ones through handle(), which parses them and emits a received or a rejected signal.
 * The descriptor side collects partial lines in inputBuffer, while the socket side leaves them in
 * the socket's own buffer until a newline arrives. Only socket clients are written back to. Both
 * sides run from the event loop, so nothing is read until it runs.
 */
#include "commandReader.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

namespace
{
// A line longer than this is not a command; it is dropped rather than kept growing.
constexpr int maxLineLength = 4096;
} // namespace

commandReader::commandReader(QObject *parent) : QObject(parent) { }

commandReader::~commandReader() = default;

void commandReader::watch(int fd)
{
    inputFd = fd;
    inputNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(inputNotifier, &QSocketNotifier::activated, this, &commandReader::readInput);
}

bool commandReader::listen(const QString &path)
{
    server = new QLocalServer(this);
    // A socket file left behind by an earlier run would make listen() fail because the address is
    // in use.
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        error = server->errorString();
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &commandReader::acceptClient);
    return true;
}

void commandReader::readInput()
{
    char chunk[1024];
    // One read per activation is enough: the notifier fires again while unread input remains.
    const ssize_t n = ::read(inputFd, chunk, sizeof chunk);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        // End of input (or a closed descriptor): the socket may still bring commands.
        inputNotifier->setEnabled(false);
        // A last line without a newline still counts as a command, and it is handled before
        // inputEnded() goes out.
        if (!inputBuffer.trimmed().isEmpty())
            handle(inputBuffer);
        inputBuffer.clear();
        Q_EMIT inputEnded();
        return;
    }
    inputBuffer.append(chunk, static_cast<int>(n));
    int end;
    // One chunk may hold several lines or part of one: "a\nb\nc" handles "a" and "b" and keeps "c"
    // for the next read.
    while ((end = inputBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = inputBuffer.left(end);
        inputBuffer.remove(0, end + 1);
        if (!line.trimmed().isEmpty())
            handle(line);
    }
    // Only an unfinished line is left here, so complete lines that arrived together don't count
    // towards the limit.
    if (inputBuffer.size() > maxLineLength) {
        Q_EMIT commandRejected(QString::fromUtf8(inputBuffer.left(64)), QStringLiteral("line too long"));
        inputBuffer.clear();
    }
}

void commandReader::acceptClient()
{
    // One signal can stand for several waiting clients, so the queue is emptied.
    while (QLocalSocket *client = server->nextPendingConnection()) {
        connect(client, &QLocalSocket::readyRead, this, [this, client]() { readClient(client); });
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    }
}

void commandReader::readClient(QLocalSocket *client)
{
    while (client->canReadLine()) {
        const QByteArray line = client->readLine(maxLineLength);
        if (line.trimmed().isEmpty())
            continue;
        const simCommand c = handle(line);
        // "ok" tells the client that the line parsed; it carries no result from whoever receives
        // the signal.
        client->write(c.isValid() ? QByteArray("ok\n") : "error: " + c.error.toUtf8() + '\n');
    }
    if (client->bytesAvailable() > maxLineLength) {
        client->write("error: line too long\n");
        client->disconnectFromServer();
    }
}

simCommand commandReader::handle(const QByteArray &line)
{
    const simCommand c = simCommand::parse(QString::fromUtf8(line));
    if (c.isValid())
        Q_EMIT commandReceived(c);
    else
        Q_EMIT commandRejected(c.text, c.error);
    return c;
}
