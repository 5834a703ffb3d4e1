/*
 * Serves a set of named output lines over a local socket, with one text reply for each request
 * line. A client asks for the chip's info, requests a line with a first value, and may then set
 * that line; reply() checks each step and drive() changes the value and signals it. The holder
 * table ties a socket to its line, so "set" names no line and works only after "request".
 */
#include "gpioChipServer.h"

#include <QFile>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>

#include "gpioVirtualProtocol.h"

gpioChipServer::gpioChipServer(const QStringList &names, QObject *parent)
    : QObject(parent), m_names(names), m_values(names.size(), false), m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, [this]() {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { answer(socket); });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket]() {
                // Frees the line for other clients; its value stays as last driven.
                m_holders.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

gpioChipServer::~gpioChipServer() = default;

bool gpioChipServer::listen(const QString &path)
{
    // A socket file left at the path would make listen() fail.
    QFile::remove(path);
    return m_server->listen(path);
}

QString gpioChipServer::errorString() const
{
    return m_server->errorString();
}

bool gpioChipServer::held(int offset) const
{
    // The table is keyed by socket, so finding a line means searching its values.
    return !m_holders.keys(offset).isEmpty();
}

void gpioChipServer::answer(QLocalSocket *socket)
{
    // An incomplete line stays in the socket's buffer until the rest arrives.
    while (socket->canReadLine()) {
        const QByteArray request = socket->readLine(gpioVirtualProtocol::maxLineLength).trimmed();
        socket->write(reply(socket, request) + '\n');
    }
    // What is left here has no line end, so a client that never sends one cannot fill the buffer
    // without limit.
    if (socket->bytesAvailable() > gpioVirtualProtocol::maxLineLength)
        socket->abort();
}

QByteArray gpioChipServer::reply(QLocalSocket *socket, const QByteArray &request)
{
    const QList<QByteArray> words = request.split(' ');
    const QByteArray &verb = words.first();
    if (verb == "info" && words.size() == 1)
        return "ok " + QByteArray::number(m_names.size()) + ' ' + m_names.join(QLatin1Char(',')).toUtf8();
    if (verb == "request" && words.size() == 3) {
        bool ok = false;
        const int offset = words.at(1).toInt(&ok);
        if (!ok || offset < 0 || offset >= m_names.size())
            return "error no line " + words.at(1);
        // Refuses both a second line for this connection and a line that is already held, even by
        // this same connection.
        if (m_holders.contains(socket) || held(offset))
            return "error line " + words.at(1) + " is busy";
        m_holders.insert(socket, offset);
        drive(offset, words.at(2) == "1");
        return "ok";
    }
    if (verb == "set" && words.size() == 2 && m_holders.contains(socket)) {
        drive(m_holders.value(socket), words.at(1) == "1");
        return "ok";
    }
    return "error cannot " + request.left(64);
}

void gpioChipServer::drive(int offset, bool value)
{
    // Only real changes are signalled: requesting an untouched line with "0" emits nothing, as
    // lines start low.
    if (m_values.at(offset) == value)
        return;
    m_values[offset] = value;
    Q_EMIT lineChanged(offset, value);
}
