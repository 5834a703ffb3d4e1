#ifndef SYSTEMPROCESS_H
#define SYSTEMPROCESS_H

#include <QMap>
#include <QProcess>
#include <QStringList>

#include <csignal>

// A program under test: started offscreen with a given working directory and
// arguments, its log lines collected without their colour escapes.
class systemProcess
{
public:
    explicit systemProcess(const QString &program);
    ~systemProcess();

    void setWorkingDirectory(const QString &dir);
    void setEnvironment(const QString &name, const QString &value);
    void setEnvironment(const QMap<QString, QString> &variables);
    bool start(const QStringList &args);
    // Waits until a line whose message text (after the component name) equals `text`.
    bool waitForMessage(const QString &text, int ms = 20000);
    // Sends the signal (SIGTERM unless given) and waits; true when the program
    // exited normally within `ms`.
    bool terminate(int ms, int *exitCode, int signalNumber = SIGTERM);
    // Waits for the program to end by itself; true when it exited normally within `ms`.
    bool waitForFinished(int ms, int *exitCode);
    void write(const QByteArray &input);
    // Sends the signal without waiting; false when the program is not running.
    bool signal(int signalNumber);
    bool running() const { return process.state() != QProcess::NotRunning; }

    // The message texts in order, each line's "time : LevelN - component - " removed.
    QStringList messages();
    QStringList lines();
    // What the program wrote to its standard error so far.
    QByteArray errors();
    qint64 processId() const { return process.processId(); }

private:
    void collect();

    QProcess process;
    QProcessEnvironment env;
    QByteArray pending;
    QByteArray errorOutput;
    QStringList collected;
};

#endif
