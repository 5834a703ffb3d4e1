/*
 * Drives repeatedFailure with a clock that the tests set by hand and compares the exact log lines
 * that come out. Each test moves nowMs, calls failed() or succeeded() as a polling caller would,
 * and reads the lines back from a capturing debug client. The failure object reads nowMs through a
 * lambda, so the clock has to be moved before the call it is meant for.
 */
#include <QTest>

#include <memory>

#include "captureDebugClient.h"
#include "debugComponent.h"
#include "repeatedFailure.h"

// A fault that persists for hours on a faked clock: the log gets a handful of
// lines, not one per attempt.
class tst_repeatedFailure : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void persistentFaultOverHours_data();
    void persistentFaultOverHours();
    void shortFaultsEachStartAndEnd();
    void anotherCauseIsLoggedAtOnce();
    void flickeringFaultSettles();

private:
    qint64 nowMs = 0;
    std::unique_ptr<captureDebugClient> log;
    std::unique_ptr<debugComponent> component;
};

// Qt Test runs this before every test and every data row, so each starts at time 0 with an empty
// log. The old component is replaced before the log client it was registered with.
void tst_repeatedFailure::init()
{
    nowMs = 0;
    component = std::make_unique<debugComponent>();
    log = std::make_unique<captureDebugClient>();
    component->configure(QStringLiteral("Bus"), 1, -1);
    component->registerWithClient(log.get());
}

void tst_repeatedFailure::persistentFaultOverHours_data()
{
    QTest::addColumn<int>("attemptsPerSecond");
    QTest::addColumn<int>("hours");
    QTest::addColumn<QStringList>("expected");
    const QString text = QStringLiteral("Failed to open the bus.");
    // 11 attempts a second is what a missing bus made: 39,600 lines an hour.
    QTest::newRow("a missing bus, one hour") << 11 << 1 << QStringList { text, text + " - back after 3600 s" };
    // Attempt 39,600, counted from 0, falls exactly on 3600 s and brings the first hourly line.
    // The one-hour row stops just short of it and so has none; at 10800 s the success comes
    // instead of a third.
    QTest::newRow("a missing bus, three hours")
        << 11 << 3
        << QStringList { text, text + " - 39,600 more times in the last hour",
               text + " - 39,600 more times in the last hour", text + " - back after 10800 s" };
    // /proc unreadable: a sample every 1.5 s.
    QTest::newRow("one attempt in 1.5 s")
        << 0 << 2 << QStringList { text, text + " - 2,400 more times in the last hour", text + " - back after 7200 s" };
}

void tst_repeatedFailure::persistentFaultOverHours()
{
    QFETCH(int, attemptsPerSecond);
    QFETCH(int, hours);
    QFETCH(QStringList, expected);
    repeatedFailure failure(component.get(), [this]() { return nowMs; });
    const qint64 endMs = qint64(hours) * 3600 * 1000;
    // A rate of 0 selects one attempt in 1500 ms: two hours give 7,200,000 / 1500 = 4800 attempts.
    const qint64 attempts = attemptsPerSecond > 0 ? qint64(attemptsPerSecond) * 3600 * hours : endMs / 1500;
    for (qint64 i = 0; i < attempts; ++i) {
        nowMs = i * endMs / attempts;
        failure.failed(QStringLiteral("Failed to open the bus."));
    }
    QVERIFY(failure.failing());
    nowMs = endMs;
    failure.succeeded();
    QVERIFY(!failure.failing());
    QCOMPARE(log->texts(), expected);
}

void tst_repeatedFailure::shortFaultsEachStartAndEnd()
{
    repeatedFailure failure(component.get(), [this]() { return nowMs; });
    // A success with no fault before it logs nothing, and neither does the second success in a row
    // further down.
    failure.succeeded();
    failure.failed(QStringLiteral("Failed to read /proc/loadavg"));
    nowMs = 4400;
    failure.failed(QStringLiteral("Failed to read /proc/loadavg"));
    failure.succeeded();
    failure.succeeded();
    nowMs = 10000;
    failure.failed(QStringLiteral("Failed to read /proc/loadavg"));
    nowMs = 11000;
    failure.succeeded();
    QCOMPARE(log->texts(),
        QStringList({ "Failed to read /proc/loadavg", "Failed to read /proc/loadavg - back after 4 s",
            "Failed to read /proc/loadavg", "Failed to read /proc/loadavg - back after 1 s" }));
}

void tst_repeatedFailure::anotherCauseIsLoggedAtOnce()
{
    repeatedFailure failure(component.get(), [this]() { return nowMs; });
    failure.failed(QStringLiteral("Failed to open the bus."));
    nowMs = 1000;
    failure.failed(QStringLiteral("Bus already in use."));
    failure.failed(QStringLiteral("Bus already in use."));
    // The duration runs from the first failure at 0, not from the change of text at 1000, and the
    // closing line carries the latest text.
    nowMs = 3000;
    failure.succeeded();
    QCOMPARE(log->texts(),
        QStringList({ "Failed to open the bus.", "Bus already in use.", "Bus already in use. - back after 3 s" }));
}

void tst_repeatedFailure::flickeringFaultSettles()
{
    // A sensor read every 5 s fails one read in ten for an hour, then works.
    repeatedFailure failure(component.get(), [this]() { return nowMs; });
    // Good reads must last 60 s to end the fault. Here they run from 5 s to 45 s and the read at
    // 50 s fails, so the fault stays open.
    failure.setSettle(60000);
    int read = 0;
    // The last read is number 720 at 3600 s, and it fails: 73 failures, the first logged at once
    // and 72 counted in the hourly line.
    for (; nowMs < 3600 * 1000 + 5000; nowMs += 5000, ++read) {
        if (read % 10 == 0)
            failure.failed(QStringLiteral("Checksum incorrect"));
        else
            failure.succeeded();
    }
    QVERIFY(failure.failing());
    const qint64 mended = nowMs;
    // Good reads from 3605 s up to and including 3665 s: the run just reaches the settle time.
    for (; nowMs <= mended + 60000; nowMs += 5000)
        failure.succeeded();
    QVERIFY(!failure.failing());
    // Back from the first good read of the run that lasted.
    QCOMPARE(log->texts(),
        QStringList({ "Checksum incorrect", "Checksum incorrect - 72 more times in the last hour",
            "Checksum incorrect - back after 3605 s" }));
}

QTEST_GUILESS_MAIN(tst_repeatedFailure)
#include "tst_repeatedFailure.moc"
