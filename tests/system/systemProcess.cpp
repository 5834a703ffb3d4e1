/*
 * Runs a child program in a prepared environment and turns its standard output into lines a test
 * can wait for. Output is read whenever lines, messages, waitForMessage or waitForFinished goes
 * through collect, and lines once collected stay for the object's life. The environment is handed
 * over in start, so later changes to it miss a program already running.
 */
#include "systemProcess.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <csignal>

#include "childSignal.h"

systemProcess::systemProcess(const QString &program) : env(QProcessEnvironment::systemEnvironment())
{
    process.setProgram(program);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A default only: a later setEnvironment of the same name replaces it.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HESTAVAR_POWEROFF_CMD"), QStringLiteral("true"));
}

systemProcess::~systemProcess()
{
    if (childSignal::send(process, SIGKILL))
        process.waitForFinished(5000);
}

void systemProcess::setWorkingDirectory(const QString &dir)
{
    process.setWorkingDirectory(dir);
}

void systemProcess::setEnvironment(const QString &name, const QString &value)
{
    env.insert(name, value);
}

void systemProcess::setEnvironment(const QMap<QString, QString> &variables)
{
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        env.insert(it.key(), it.value());
}

bool systemProcess::start(const QStringList &args)
{
    process.setProcessEnvironment(env);
    process.setArguments(args);
    process.start();
    return process.waitForStarted(20000);
}

QByteArray systemProcess::errors()
{
    errorOutput += process.readAllStandardError();
    return errorOutput;
}

void systemProcess::collect()
{
    pending += process.readAllStandardOutput();
    int newline;
    // Bytes after the last newline wait in pending: "ab\ncd" yields "ab" and keeps "cd".
    while ((newline = pending.indexOf('\n')) >= 0) {
        QString line = QString::fromLatin1(pending.left(newline));
        pending.remove(0, newline + 1);
        static const QRegularExpression colour(QStringLiteral("^\\x1b\\[\\d\\dm"));
        line.remove(colour);
        collected << line;
    }
}

QStringList systemProcess::lines()
{
    collect();
    return collected;
}

QStringList systemProcess::messages()
{
    // The component ends at its first hyphen, so "Alarm raised - x" keeps its own.
    static const QRegularExpression prefix(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d : Level\\d+ - [^-]*- "));
    QStringList texts;
    for (QString line : lines())
        texts << line.remove(prefix);
    return texts;
}

bool systemProcess::waitForMessage(const QString &text, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        // Searched before the state is looked at, so a program's last words still count after it
        // has ended.
        if (messages().contains(text))
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(100);
    }
    return messages().contains(text);
}

bool systemProcess::terminate(int ms, int *exitCode, int signalNumber)
{
    return signal(signalNumber) && waitForFinished(ms, exitCode);
}

bool systemProcess::signal(int signalNumber)
{
    return childSignal::send(process, signalNumber);
}

bool systemProcess::waitForFinished(int ms, int *exitCode)
{
    // QProcess's own wait returns false for a program that has already ended, hence the state
    // test. On a timeout exitCode is left untouched.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(ms))
        return false;
    collect();
    *exitCode = process.exitCode();
    return process.exitStatus() == QProcess::NormalExit;
}

void systemProcess::write(const QByteArray &input)
{
    process.write(input);
    // Without a running event loop the input would stay in QProcess's buffer.
    process.waitForBytesWritten(5000);
}
