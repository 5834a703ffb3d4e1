/*
 * Talks to the chip in text lines over a stream socket. Each operation goes through ask(), which
 * writes one request and waits for its answer, so requests and answers stay paired.
 */
#include "virtualGpioChip.h"

#include <QList>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "gpioVirtualProtocol.h"

virtualGpioChip::virtualGpioChip(int socketFd) : m_socket(socketFd) { }

virtualGpioChip::~virtualGpioChip()
{
    ::close(m_socket);
}

bool virtualGpioChip::ask(const QByteArray &request, QByteArray *answer, QString *error)
{
    const QByteArray line = request + '\n';
    // A partial write counts as a failure too, as the request would lack its newline.
    if (::write(m_socket, line.constData(), size_t(line.size())) != line.size()) {
        *error = QStringLiteral("the virtual chip went away: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    answer->clear();
    char c = 0;
    // The socket has a receive timeout: a stand-in that stops answering fails the call.
    while (answer->size() < gpioVirtualProtocol::maxLineLength) {
        // Reading single bytes takes nothing beyond the newline, so no leftover has to be kept
        // between calls.
        if (::read(m_socket, &c, 1) != 1) {
            *error = QStringLiteral("the virtual chip did not answer");
            return false;
        }
        if (c == '\n')
            break;
        answer->append(c);
    }
    // The three characters cut are "ok" and the space; for a bare "ok" mid() yields an empty
    // answer.
    if (*answer == "ok" || answer->startsWith("ok ")) {
        *answer = answer->mid(3);
        return true;
    }
    *error = QString::fromUtf8(answer->startsWith("error ") ? answer->mid(6) : *answer);
    return false;
}

int virtualGpioChip::findLine(const QString &name, QString *error)
{
    QByteArray answer;
    if (!ask("info", &answer, error))
        return -1;
    // The names follow the first space, separated by commas, and a name's position is its offset:
    // in "x a,b,c" the name "c" gives 2.
    const int space = answer.indexOf(' ');
    const QList<QByteArray> names = space < 0 ? QList<QByteArray>() : answer.mid(space + 1).split(',');
    const int at = names.indexOf(name.toUtf8());
    if (at < 0)
        *error = QStringLiteral("no line named \"%1\"").arg(name);
    return at;
}

bool virtualGpioChip::request(int offset, bool value, QString *error)
{
    QByteArray answer;
    return ask("request " + QByteArray::number(offset) + (value ? " 1" : " 0"), &answer, error);
}

bool virtualGpioChip::set(bool value, QString *error)
{
    QByteArray answer;
    return ask(value ? "set 1" : "set 0", &answer, error);
}
