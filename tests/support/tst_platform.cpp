/*
 * Checks how two environment variables steer the platform functions: one puts a root folder in
 * front of system paths, the other replaces the shutdown command. They treat an empty value
 * differently, which is why the rows tell unset and empty apart. Only returned strings are
 * compared, so the tests open no file and run no command.
 */
#include <QTest>

#include "platform.h"

class tst_platform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void sysrootInFront_data();
    void sysrootInFront();
    void powerOffCommand_data();
    void powerOffCommand();
};

void tst_platform::cleanup()
{
    // Runs after each row, so a root or command set by one row is gone before the next begins.
    qunsetenv("HESTAVAR_SYSROOT");
    qunsetenv("HESTAVAR_POWEROFF_CMD");
}

void tst_platform::sysrootInFront_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unset: the real file") << false << QByteArray() << "/proc/loadavg";
    // An empty root means no root, the same as an unset one.
    QTest::newRow("empty: the real file") << true << QByteArray() << "/proc/loadavg";
    QTest::newRow("root in front") << true << QByteArray("/tmp/board") << "/tmp/board/proc/loadavg";
}

void tst_platform::sysrootInFront()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, root);
    QFETCH(QString, expected);
    if (set)
        qputenv("HESTAVAR_SYSROOT", root);
    QCOMPARE(platform::path(QStringLiteral("/proc/loadavg")), expected);
}

void tst_platform::powerOffCommand_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unset: the board's shutdown") << false << QByteArray() << "systemctl poweroff";
    QTest::newRow("replaced") << true << QByteArray("touch /tmp/off") << "touch /tmp/off";
    // An empty setting must not fall back to the real shutdown.
    QTest::newRow("set empty") << true << QByteArray() << "";
}

void tst_platform::powerOffCommand()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, command);
    QFETCH(QString, expected);
    // Clearing first and setting only on demand keeps two cases apart: on Linux, qputenv with an
    // empty value leaves the variable present but empty.
    qunsetenv("HESTAVAR_POWEROFF_CMD");
    if (set)
        qputenv("HESTAVAR_POWEROFF_CMD", command);
    QCOMPARE(platform::powerOffCommand(), expected);
}

QTEST_GUILESS_MAIN(tst_platform)
#include "tst_platform.moc"
