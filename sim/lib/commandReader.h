#ifndef COMMANDREADER_H
#define COMMANDREADER_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "simCommand.h"

class QLocalServer;
class QLocalSocket;
class QSocketNotifier;

// Takes command lines from standard input and from the clients of a control
// socket, parses them and hands each on. A socket client gets one reply line
// per command: "ok", or "error: " and the reason.
class commandReader : public QObject
{
    Q_OBJECT
public:
    explicit commandReader(QObject *parent = nullptr);
    ~commandReader() override;

    // Reads commands from file descriptor `fd` (standard input by default)
    // until it reaches its end.
    void watch(int fd = 0);
    // Serves the control socket at `path`; false (with errorString()) when it cannot.
    bool listen(const QString &path);
    QString errorString() const { return error; }

Q_SIGNALS:
    void commandReceived(const simCommand &command);
    void commandRejected(const QString &line, const QString &reason);
    // The watched input reached its end (or failed).
    void inputEnded();

private:
    void readInput();
    void acceptClient();
    void readClient(QLocalSocket *client);
    // Parses one line, hands it on as a command or a rejection, and returns it.
    simCommand handle(const QByteArray &line);

    int inputFd = -1;
    QSocketNotifier *inputNotifier = nullptr;
    QByteArray inputBuffer;
    QLocalServer *server = nullptr;
    QString error;
};

#endif
