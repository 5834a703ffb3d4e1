#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

#include "captureDebugClient.h"
#include "debugComponent.h"
#include "instrument.h"
#include "workerThreads.h"

namespace
{

// An instrument that notes the threads its start() and stop() run on, runs a
// timer of its own, and may be told to hang in its stop().
class probe : public instrument
{
public:
    probe() : instrument(nullptr, nullptr) { }
    void start() override
    {
        startedOn = QThread::currentThread();
        auto *tick = new QTimer(this);
        tick->start(5);
    }
    void stop() override
    {
        stoppedOn = QThread::currentThread();
        if (hang)
            release.acquire();
    }
    std::atomic<QThread *> startedOn { nullptr };
    std::atomic<QThread *> stoppedOn { nullptr };
    bool hang = false;
    QSemaphore release;
};

int qtWarnings = 0;
QtMessageHandler previousHandler = nullptr;
void countWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        ++qtWarnings;
    previousHandler(type, context, text);
}

} // namespace

class tst_workerThreads : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startAndStopOnTheirThreads();
    void aHangingThreadIsLeftWithinTheDeadline();
};

// Start and stop run on the unit's own thread and the stop leaves Qt nothing to
// warn about (a timer stopped from another thread would be a warning).
void tst_workerThreads::startAndStopOnTheirThreads()
{
    debugComponent log;
    workerThreads threads(&log);
    auto *a = new probe;
    auto *b = new probe;
    threads.start(a);
    threads.start(b);
    QTRY_VERIFY(a->startedOn != nullptr && b->startedOn != nullptr);
    QVERIFY(a->startedOn != QThread::currentThread());
    QVERIFY(a->startedOn != b->startedOn);
    QCOMPARE(a->thread(), a->startedOn.load());

    qtWarnings = 0;
    previousHandler = qInstallMessageHandler(countWarnings);
    QVERIFY(threads.stop({ a, b }, &instrument::stop, QDeadlineTimer(5000)));
    QCOMPARE(a->stoppedOn.load(), a->startedOn.load());
    QCOMPARE(b->stoppedOn.load(), b->startedOn.load());
    QVERIFY(threads.empty());
    // Their threads have finished: the units and their timers go without a word from Qt.
    delete a;
    delete b;
    qInstallMessageHandler(previousHandler);
    QCOMPARE(qtWarnings, 0);
}

void tst_workerThreads::aHangingThreadIsLeftWithinTheDeadline()
{
    captureDebugClient capture;
    debugComponent log;
    log.registerWithClient(&capture);
    workerThreads threads(&log);
    auto *stuck = new probe;
    stuck->hang = true;
    threads.start(stuck);
    QTRY_VERIFY(stuck->startedOn != nullptr);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!threads.stop({ stuck }, &instrument::stop, QDeadlineTimer(300)));
    QVERIFY(clock.elapsed() < 3000);
    QVERIFY(capture.texts().contains(QStringLiteral("Worker thread 0 did not stop in time")));
    // Its unit is still in use by the thread: kept, not freed under it.
    workerThreads::keepUntilExit(stuck);
    stuck->release.release();
}

QTEST_GUILESS_MAIN(tst_workerThreads)
#include "tst_workerThreads.moc"
