/*
 * Checks the alarm registry through a datastore: what raising and clearing do to the published
 * values, the log and the changed signal. Each test builds its own store and takes the registry
 * from it, so no alarm carries over to the next test. Expected texts are written out here, so
 * rewording a message means changing it here too.
 */
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "alarmRegistry.h"
#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"

namespace
{

// Returns the level of the first message equal to `text`, or -1 when there is none, so a
// comparison with 0 also fails for a message that was never logged.
int levelOf(const captureDebugClient &log, const QString &text)
{
    for (const debugMessage &m : log.messages())
        if (m.debugData == text)
            return int(m.level);
    return -1;
}

} // namespace

class tst_alarmRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void raiseAndClearPublishAndLog();
    void textsJoinedByName();
    void repeatedRaiseIsQuiet();
    void adviceBesideTheText();
    void raiseFromManyThreads();
};

void tst_alarmRegistry::raiseAndClearPublishAndLog()
{
    datastore store;
    captureDebugClient log;
    store.debug->registerWithClient(&log);
    alarmRegistry &alarms = store.alarms();
    QSignalSpy changed(&alarms, &alarmRegistry::changed);
    QVERIFY(changed.isValid());

    alarms.raise(QStringLiteral("LowPressure"), QStringLiteral("Low system pressure"));
    QVERIFY(alarms.isActive(QStringLiteral("LowPressure")));
    QCOMPARE(store.query(QStringLiteral("alarmLowPressure")), QVariant(true));
    QCOMPARE(store.query(QStringLiteral("alarmText")).toString(), QStringLiteral("Low system pressure"));
    QVERIFY(log.contains(QStringLiteral("Alarm raised - Low system pressure")));
    QCOMPARE(levelOf(log, QStringLiteral("Alarm raised - Low system pressure")), 0);

    alarms.clear(QStringLiteral("LowPressure"));
    QVERIFY(!alarms.isActive(QStringLiteral("LowPressure")));
    QCOMPARE(store.query(QStringLiteral("alarmLowPressure")), QVariant(false));
    QCOMPARE(store.query(QStringLiteral("alarmText")).toString(), QString());
    QVERIFY(log.contains(QStringLiteral("Alarm cleared - Low system pressure")));
    // One signal for the raise and one for the clear; the two clears below leave the count at 2.
    QCOMPARE(changed.count(), 2);

    // Clearing what is not active changes nothing.
    alarms.clear(QStringLiteral("LowPressure"));
    alarms.clear(QStringLiteral("Unknown"));
    QCOMPARE(changed.count(), 2);
}

void tst_alarmRegistry::textsJoinedByName()
{
    datastore store;
    alarmRegistry &alarms = store.alarms();
    // Raised in the opposite order to the expected text, so the order of raising cannot pass for
    // the order by name: Card1Offline sorts before Frost.
    alarms.raise(QStringLiteral("Frost"), QStringLiteral("Frost protection active"));
    alarms.raise(QStringLiteral("Card1Offline"), QStringLiteral("Card card1 offline"));
    QCOMPARE(alarms.activeCount(), 2);
    QCOMPARE(store.query(QStringLiteral("alarmText")).toString(),
        QStringLiteral("Card card1 offline; Frost protection active"));
    // A known name with a new text replaces the old text in its place and adds no third alarm.
    alarms.raise(QStringLiteral("Frost"), QStringLiteral("Frost protection active (pipe 3.1 C)"));
    QCOMPARE(store.query(QStringLiteral("alarmText")).toString(),
        QStringLiteral("Card card1 offline; Frost protection active (pipe 3.1 C)"));
}

void tst_alarmRegistry::repeatedRaiseIsQuiet()
{
    datastore store;
    captureDebugClient log;
    store.debug->registerWithClient(&log);
    alarmRegistry &alarms = store.alarms();
    QSignalSpy changed(&alarms, &alarmRegistry::changed);
    QVERIFY(changed.isValid());
    // Five equal raises give one signal and one log line; only the first changes anything.
    for (int i = 0; i < 5; ++i)
        alarms.raise(QStringLiteral("Stale"), QStringLiteral("Input stale"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(log.count(QStringLiteral("Alarm raised - Input stale")), 1);
}

// alarmText keeps the short texts; alarmAdvice has the householder's words and
// what to do, one alarm a line in the same order; a new text keeps the time raised.
void tst_alarmRegistry::adviceBesideTheText()
{
    datastore store;
    alarmRegistry &alarms = store.alarms();
    alarms.raise(QStringLiteral("LowPressure"), QStringLiteral("Low pressure - boiler locked out"));
    alarms.raise(QStringLiteral("Card1Offline"), QStringLiteral("Card card1 offline"), QStringLiteral("Boiler Card"));
    // No advice of its own belongs to this name, so its line is the raised text followed by a
    // general sentence.
    alarms.raise(QStringLiteral("Mystery"), QStringLiteral("Something odd"));
    QCOMPARE(store.query(QStringLiteral("alarmText")).toString(),
        QStringLiteral("Card card1 offline; Low pressure - boiler locked out; Something odd"));
    const QStringList advice = store.query(QStringLiteral("alarmAdvice")).toString().split(QLatin1Char('\n'));
    QCOMPARE(advice.size(), 3);
    QVERIFY(
        advice.at(0).startsWith(QStringLiteral("The relay card \"Boiler Card\" in the control box does not answer.")));
    QCOMPARE(advice.at(1),
        QStringLiteral("The heating water pressure is low. Top it up to 1-1.5 bar at the filling loop; if it falls "
                       "again, call your installer."));
    QCOMPARE(advice.at(2), QStringLiteral("Something odd If it lasts, call your installer."));

    // Index 1 is LowPressure, between Card1Offline and Mystery.
    const QDateTime raised = alarms.active().at(1).raisedAt;
    QVERIFY(raised.isValid());
    // Without this pause a wrongly renewed time could equal the old one to the millisecond and
    // pass unnoticed.
    QTest::qWait(20);
    alarms.raise(QStringLiteral("LowPressure"), QStringLiteral("Low pressure (0.3 bar)"));
    QCOMPARE(alarms.active().at(1).raisedAt, raised);
    alarms.clear(QStringLiteral("Mystery"));
    QCOMPARE(store.query(QStringLiteral("alarmAdvice")).toString().count(QLatin1Char('\n')), 1);
}

void tst_alarmRegistry::raiseFromManyThreads()
{
    datastore store;
    alarmRegistry &alarms = store.alarms();
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads run; the registry
        // is shared by reference, so the store has to outlive them.
        threads.append(QThread::create([&alarms, t] {
            const QString name = QStringLiteral("Worker%1").arg(t);
            for (int i = 0; i < 200; ++i) {
                alarms.raise(name, QStringLiteral("Worker %1 alarm").arg(t));
                alarms.clear(name);
            }
            // Each of the 4 threads uses a name of its own and ends on a raise after 200 raise and
            // clear pairs, so one alarm per thread remains, 4 in all.
            alarms.raise(name, QStringLiteral("Worker %1 alarm").arg(t));
        }));
        threads.last()->start();
    }
    // Waiting for the threads comes before reading the result, and a QThread may only be deleted
    // once it has finished.
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(20000));
        delete thread;
    }
    QCOMPARE(alarms.activeCount(), 4);
    // Whatever the interleaving, the last text written is the final state.
    QCOMPARE(store.query(QStringLiteral("alarmText")).toString(),
        QStringLiteral("Worker 0 alarm; Worker 1 alarm; Worker 2 alarm; Worker 3 alarm"));
}

QTEST_GUILESS_MAIN(tst_alarmRegistry)
#include "tst_alarmRegistry.moc"
