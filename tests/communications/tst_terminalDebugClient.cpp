#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "debugComponent.h"
#include "terminalDebugClient.h"

// The terminal client writes to standard output, so the test runs itself as a
// child process that logs, and checks the bytes the child printed.
class tst_terminalDebugClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lineFormatAndColours();
};

static int childMain()
{
    terminalDebugClient client;
    client.logLevel = -1;
    debugComponent root;
    root.configure(QStringLiteral("Heating Control System"), 0, -1);
    root.registerWithClient(&client);
    for (int level = 0; level <= 5; ++level)
        root.log(QStringLiteral("Starting system"), level);
    root.log(QString::fromUtf8("caf\u00e9 \u20ac"), 0);
    return 0;
}

void tst_terminalDebugClient::lineFormatAndColours()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TST_TERMINAL_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(20000));
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    QCOMPARE(lines.size(), 8); // seven lines and the empty text after the last newline

    const QByteArray colours[] = {"\x1b[36m", "\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[02m", "\x1b[02m"};
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));
    for (int level = 0; level <= 5; ++level) {
        const QByteArray &line = lines.at(level);
        QVERIFY2(line.startsWith(colours[level]), line.constData());
        const QByteArray rest = line.mid(colours[level].size());
        QVERIFY(time.match(QString::fromLatin1(rest.left(12))).hasMatch());
        QCOMPARE(rest.mid(12), QByteArray(" : Level") + QByteArray::number(level)
                     + " - Heating Control System - Starting system");
    }
    QVERIFY(lines.at(6).endsWith(" - caf\xe9 ?"));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("TST_TERMINAL_CHILD"))
        return childMain();
    QCoreApplication app(argc, argv);
    tst_terminalDebugClient test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_terminalDebugClient.moc"
