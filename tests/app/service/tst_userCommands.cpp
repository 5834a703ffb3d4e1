// The mode through the one command path: MQTT's text payloads decoded as every
// outside command is, carried out as the screen's buttons are, and published.
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "datastore.h"
#include "outsideCommand.h"
#include "timer.h"
#include "userCommands.h"

namespace
{
// A Friday evening.
QDateTime friday(int hour, int minute)
{
    return QDateTime(QDate(2026, 12, 18), QTime(hour, minute));
}
} // namespace

// Every test function, and every row of a table, gets a new store, timers and commands from
// init(). Time stands still unless a test assigns it, so ends of holidays are reached without
// waiting.
class tst_userCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void mqttPayloads_data();
    void mqttPayloads();
    void holidayEndsByItself();

private:
    // Both timers read this through the function init() gives them, so assigning it moves their
    // clock at once.
    QDateTime now;
    std::unique_ptr<datastore> store;
    std::unique_ptr<timer> water;
    std::unique_ptr<timer> heat;
    std::unique_ptr<userCommands> commands;
};

void tst_userCommands::init()
{
    now = friday(18, 5);
    store = std::make_unique<datastore>();
    const auto clock = [this]() { return now; };
    water = std::make_unique<timer>(store.get(), QStringLiteral("waterTimer"), QString(), nullptr, clock);
    heat = std::make_unique<timer>(store.get(), QStringLiteral("heatTimer"), QString(), nullptr, clock);
    commands = std::make_unique<userCommands>(store.get(), water.get(), heat.get());
}

void tst_userCommands::cleanup()
{
    // Torn down users first: the commands were given both timers and the store, and the timers
    // were given the store.
    commands.reset();
    heat.reset();
    water.reset();
    store.reset();
}

void tst_userCommands::mqttPayloads_data()
{
    QTest::addColumn<bool>("modes");
    QTest::addColumn<QString>("payload"); // on P/cmd/mode
    QTest::addColumn<QString>("refusal"); // empty: carried out
    QTest::addColumn<QString>("heatMode");
    QTest::addColumn<QString>("heatUntil");
    QTest::addColumn<QString>("waterMode");

    QTest::newRow("heating off") << true << "heating off"
                                 << ""
                                 << "off"
                                 << ""
                                 << "auto";
    QTest::newRow("hot water on, any case") << true << "Water ON"
                                            << ""
                                            << "auto"
                                            << ""
                                            << "on";
    QTest::newRow("holiday for the weekend") << true << "heating holiday 2026-12-21T06:00"
                                             << ""
                                             << "holiday"
                                             << "2026-12-21T06:00"
                                             << "auto";
    // Without an end the holiday is refused and the mode stays as it was, rather than starting one
    // that never ends.
    QTest::newRow("holiday from Home Assistant's select, no end")
        << true << "heating holiday"
        << "a holiday needs \"until\", a local date and time such as 2027-01-04T18:00"
        << "auto"
        << ""
        << "auto";
    // The clock stands at 18:05, so an end at 18:00 is five minutes gone.
    QTest::newRow("holiday ended before it began") << true << "water holiday 2026-12-18T18:00"
                                                   << "Holiday refused: its end has passed"
                                                   << "auto"
                                                   << ""
                                                   << "auto";
    QTest::newRow("an end that is no time") << true << "water holiday tomorrow"
                                            << "\"until\" must be a local date and time such as 2027-01-04T18:00"
                                            << "auto"
                                            << ""
                                            << "auto";
    QTest::newRow("no such mode") << true << "heating eco"
                                  << "mode \"eco\" is not auto, on, off or holiday"
                                  << "auto"
                                  << ""
                                  << "auto";
    // The payload itself is well formed; the refusal comes from carrying it out. Nothing is
    // published either, hence empty texts where the other rows expect auto.
    QTest::newRow("modes not switched on") << false << "heating off"
                                           << "modes are not switched on (<schedule><modes>)"
                                           << ""
                                           << ""
                                           << "";
}

void tst_userCommands::mqttPayloads()
{
    QFETCH(bool, modes);
    QFETCH(QString, payload);
    QFETCH(QString, refusal);
    QFETCH(QString, heatMode);
    QFETCH(QString, heatUntil);
    QFETCH(QString, waterMode);
    if (modes)
        commands->enableModes();
    // Created after the modes are switched on, so that only signals from the command itself are
    // counted.
    QSignalSpy changed(commands.get(), &userCommands::changed);
    QVERIFY(changed.isValid());
    const outsideCommand command = outsideCommand::fromText(QStringLiteral("mode"), payload);
    // Holds for the refused rows too: an unknown mode or an end that is no time still decodes, and
    // carryOut() is what turns it down.
    QCOMPARE(command.decoded, outsideCommand::valid);
    // The MQTT sampler hands the argument on as text, decoded again on the GUI thread.
    const QString why = commands->carryOut(outsideCommand::fromText(command.name, command.argumentText()));
    // Success is a null text, not just an empty one. This needs its own check, because QString
    // treats null and empty as equal in the comparison below.
    QCOMPARE(why.isNull(), refusal.isEmpty());
    QCOMPARE(why, refusal.isEmpty() ? QString() : refusal);
    // A refused command must not announce a change, as nothing has changed.
    QCOMPARE(changed.count(), refusal.isEmpty() ? 1 : 0);
    QCOMPARE(store->query(QStringLiteral("heatMode")).toString(), heatMode);
    QCOMPARE(store->query(QStringLiteral("heatHolidayUntil")).toString(), heatUntil);
    QCOMPARE(store->query(QStringLiteral("waterMode")).toString(), waterMode);
    // With the modes off the store holds no mode, but the timer itself still runs in auto.
    QCOMPARE(heat->mode().name(), modes ? heatMode : QStringLiteral("auto"));
}

// A holiday that ends on the timer's own cycle is published and saved without a press.
void tst_userCommands::holidayEndsByItself()
{
    commands->enableModes();
    // The end lies 55 minutes after the clock's 18:05, so the holiday is accepted.
    QCOMPARE(commands->carryOut(
                 outsideCommand::fromText(QStringLiteral("mode"), QStringLiteral("water holiday 2026-12-18T19:00"))),
        QString());
    QCOMPARE(store->query(QStringLiteral("waterMode")).toString(), QStringLiteral("holiday"));
    // Created after the command, whose own signal would otherwise be counted.
    QSignalSpy changed(commands.get(), &userCommands::changed);
    now = friday(18, 59);
    // Called by hand in place of the timer's regular cycle. One minute before the end nothing may
    // change yet.
    water->takeSample();
    QCOMPARE(changed.count(), 0);
    // The end itself no longer belongs to the holiday: at exactly 19:00 it is over.
    now = friday(19, 0);
    water->takeSample();
    QCOMPARE(changed.count(), 1);
    // The return to auto must show in the store, in the cleared end time and in state() alike,
    // since each of them can be read on its own.
    QCOMPARE(store->query(QStringLiteral("waterMode")).toString(), QStringLiteral("auto"));
    QCOMPARE(store->query(QStringLiteral("waterHolidayUntil")).toString(), QString());
    QCOMPARE(commands->state().value(QStringLiteral("water")).toObject().value(QStringLiteral("mode")).toString(),
        QStringLiteral("auto"));
}

QTEST_GUILESS_MAIN(tst_userCommands)
#include "tst_userCommands.moc"
