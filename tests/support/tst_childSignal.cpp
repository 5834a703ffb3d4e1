/*
 * Checks which processes childSignal agrees to signal and that its stop() ends a child that
 * resists. A table of process ids covers targets that must be refused; the other tests use
 * QProcess or a forked child: one ended but not reaped, one that did not run, one alive and one
 * that ignores SIGTERM.
 */
#include <QProcess>
#include <QTest>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include "childSignal.h"

// Every refused case sends signal 0, which only checks that a process exists and
// may be signalled: a helper that wrongly let it through shows as `true` here
// without having harmed anything.
class tst_childSignal : public QObject
{
    Q_OBJECT

private slots:
    void refusesWhatIsNotALiveChild_data();
    void refusesWhatIsNotALiveChild();
    void refusesAnEndedChildBeforeItIsReaped();
    void refusesAProcessNotRunning();
    void signalsALiveChild();
    void stopEndsAChildThatIgnoresSigterm();
};

void tst_childSignal::refusesWhatIsNotALiveChild_data()
{
    QTest::addColumn<qint64>("pid");
    QTest::newRow("0: the whole process group") << qint64(0);
    QTest::newRow("-1: every process") << qint64(-1);
    // A negative id addresses the whole process group of that number.
    QTest::newRow("minus the own group") << -qint64(getpgrp());
    QTest::newRow("the test itself") << qint64(getpid());
    QTest::newRow("its parent") << qint64(getppid());
    QTest::newRow("init") << qint64(1);

    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    QVERIFY(ended.waitForFinished(10000));
    QTest::newRow("a child already reaped") << ended.processId();
}

void tst_childSignal::refusesWhatIsNotALiveChild()
{
    QFETCH(qint64, pid);
    QVERIFY(!childSignal::send(pid, 0));
}

void tst_childSignal::refusesAnEndedChildBeforeItIsReaped()
{
    // QProcess would reap the child by itself, so this one is forked by hand.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0)
        _exit(0);
    siginfo_t info {};
    // WNOWAIT waits for the end but leaves the child unreaped, a state in which kill() with signal
    // 0 still succeeds.
    QVERIFY(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) == 0);
    const bool sent = childSignal::send(child, 0);
    // Reaped before the check, because a failing QVERIFY returns at once.
    waitpid(child, nullptr, 0);
    QVERIFY(!sent);
}

void tst_childSignal::refusesAProcessNotRunning()
{
    QProcess never;
    QVERIFY(!childSignal::send(never, 0));
    QProcess missing;
    missing.start(QStringLiteral("/nonexistent/program"), QStringList());
    QVERIFY(!missing.waitForStarted(5000));
    QVERIFY(!childSignal::send(missing, 0));
    QVERIFY(childSignal::stop(missing));
}

void tst_childSignal::signalsALiveChild()
{
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), { QStringLiteral("60") });
    QVERIFY(sleeper.waitForStarted(10000));
    QVERIFY(childSignal::isLiveChild(sleeper.processId()));
    QVERIFY(childSignal::send(sleeper, SIGTERM));
    QVERIFY(sleeper.waitForFinished(10000));
    // QProcess reports death by a signal as CrashExit, which shows that SIGTERM did arrive.
    QCOMPARE(sleeper.exitStatus(), QProcess::CrashExit);
    QVERIFY(!childSignal::send(sleeper, 0));
}

void tst_childSignal::stopEndsAChildThatIgnoresSigterm()
{
    QProcess stubborn;
    // An ignored signal stays ignored across exec, and exec keeps the process id, so sleep itself
    // is the stubborn child. The word ready tells that the trap is set; without that wait SIGTERM
    // could come first.
    stubborn.start(
        QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("trap '' TERM; echo ready; exec sleep 60") });
    QVERIFY(stubborn.waitForReadyRead(10000));
    QVERIFY(childSignal::stop(stubborn, 500));
    QCOMPARE(stubborn.state(), QProcess::NotRunning);
}

QTEST_GUILESS_MAIN(tst_childSignal)
#include "tst_childSignal.moc"
