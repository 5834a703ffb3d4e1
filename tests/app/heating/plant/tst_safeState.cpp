#include <QTest>

#include "safeState.h"

namespace
{

// One look at the card: when, what its readbacks said ('1' on, '0' off, '-'
// no reading) and what the helper must write after it.
struct look {
    qint64 at;
    char pump;
    char boiler;
    safeState::command write;
};
using looks = QVector<look>;

std::optional<bool> reading(char c)
{
    if (c == '-')
        return std::nullopt;
    return c == '1';
}

const qint64 overrunMs = 3000;
const qint64 deadlineMs = 2000;

} // namespace

Q_DECLARE_METATYPE(looks)
Q_DECLARE_METATYPE(safeState::result)

// The stop helper's decision, look by look, on a clock the test moves: the
// boiler off first, the pump for what is owed from the right moment, nothing
// moved after an orderly stop, and a card that never answers reported.
class tst_safeState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decision_data();
    void decision();
};

void tst_safeState::decision_data()
{
    using c = safeState::command;
    QTest::addColumn<qint64>("owedMs");
    QTest::addColumn<looks>("sequence");
    QTest::addColumn<safeState::result>("outcome");

    // After the controller's own stop: relays off, the overrun paid.
    QTest::newRow("nothing owed, relays off: nothing moves")
        << qint64(0) << looks { { 0, '0', '0', c::none } } << safeState::result::done;
    // Killed while the boiler fired: the whole overrun, counted from the
    // look that reads the boiler off, not from the first write.
    QTest::newRow("boiler found on: overrun from the confirmation")
        << qint64(0)
        << looks { { 0, '1', '1', c::boilerOffPumpOn }, { 500, '1', '1', c::boilerOffPumpOn },
               { 1000, '1', '0', c::boilerOffPumpOn }, { 3999, '1', '0', c::boilerOffPumpOn },
               { 4000, '1', '0', c::bothOff } }
        << safeState::result::done;
    // What the plant record owes counts for nothing once the boiler read on.
    QTest::newRow("boiler found on with some owed: the whole overrun")
        << qint64(1000)
        << looks { { 0, '1', '1', c::boilerOffPumpOn }, { 200, '1', '0', c::boilerOffPumpOn },
               { 3199, '1', '0', c::boilerOffPumpOn }, { 3200, '1', '0', c::bothOff } }
        << safeState::result::done;
    // Killed in the overrun: only the rest of it, from now.
    QTest::newRow("overrun owed: its rest")
        << qint64(1200)
        << looks { { 0, '1', '0', c::boilerOffPumpOn }, { 1199, '1', '0', c::boilerOffPumpOn },
               { 1200, '1', '0', c::bothOff } }
        << safeState::result::done;
    QTest::newRow("overrun owed, pump found off: it runs the rest")
        << qint64(800) << looks { { 0, '0', '0', c::boilerOffPumpOn }, { 800, '1', '0', c::bothOff } }
        << safeState::result::done;
    // Killed while the pump ran for a demand, the boiler not yet on.
    QTest::newRow("pump on, nothing owed: off at once")
        << qint64(0) << looks { { 0, '1', '0', c::bothOff } } << safeState::result::done;
    QTest::newRow("pump without a reading, nothing owed: off at once")
        << qint64(0) << looks { { 0, '-', '0', c::bothOff } } << safeState::result::done;
    // 0xFF on the boiler's readback confirms nothing: it may be firing.
    QTest::newRow("boiler readback 0xFF, then off: the whole overrun")
        << qint64(0)
        << looks { { 0, '1', '-', c::boilerOffPumpOn }, { 1500, '1', '0', c::boilerOffPumpOn },
               { 4499, '-', '-', c::boilerOffPumpOn }, { 4500, '-', '-', c::bothOff } }
        << safeState::result::done;
    QTest::newRow("card unreadable: failed at the deadline, pump left on")
        << qint64(0)
        << looks { { 0, '-', '-', c::boilerOffPumpOn }, { 1999, '-', '-', c::boilerOffPumpOn },
               { 2000, '-', '-', c::none } }
        << safeState::result::failed;
    QTest::newRow("boiler stuck on: failed at the deadline")
        << qint64(0) << looks { { 0, '1', '1', c::boilerOffPumpOn }, { 2000, '1', '1', c::none } }
        << safeState::result::failed;
    // Once it has read the boiler off, a card going silent does not end the overrun early.
    QTest::newRow("silent after the confirmation: the overrun runs on")
        << qint64(0)
        << looks { { 0, '1', '1', c::boilerOffPumpOn }, { 100, '1', '0', c::boilerOffPumpOn },
               { 2500, '-', '-', c::boilerOffPumpOn }, { 3100, '-', '-', c::bothOff } }
        << safeState::result::done;
}

void tst_safeState::decision()
{
    QFETCH(qint64, owedMs);
    QFETCH(looks, sequence);
    QFETCH(safeState::result, outcome);
    qint64 now = 0;
    safeState state(overrunMs, owedMs, deadlineMs, [&now]() { return now; });
    for (int i = 0; i < sequence.size(); ++i) {
        const look &l = sequence.at(i);
        now = l.at;
        const safeState::command written = state.step({ reading(l.pump), reading(l.boiler) });
        QVERIFY2(written == l.write,
            qPrintable(QStringLiteral("look %1 at %2 ms: command %3, expected %4")
                    .arg(i)
                    .arg(l.at)
                    .arg(int(written))
                    .arg(int(l.write))));
        const bool last = i + 1 == sequence.size();
        QCOMPARE(state.outcome() == safeState::result::working, !last);
    }
    QCOMPARE(state.outcome(), outcome);
}

QTEST_GUILESS_MAIN(tst_safeState)
#include "tst_safeState.moc"
