/*
 * Checks when a demand input stops being trusted: it has not been written for too long, its card
 * is offline, or its card reports it unreadable. judge() replays a row's timed writes into the
 * store, moves the clock to the moment of judgement, calls update() once and then compares trust,
 * the list of stale keys, the verdicts of decide() and the log.
 */
#include <QRegularExpression>
#include <QTest>

#include "plantFixture.h"
#include "untrustedDemandInput.h"

class tst_untrustedDemandInput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void judge_data();
    void judge();
};

void tst_untrustedDemandInput::judge_data()
{
    // "s:key=value" writes at second s; the input is judged at second `at`,
    // with `staleafter` 3 s.
    QTest::addColumn<QString>("writes");
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("stale");

    QTest::newRow("written lately") << "0:thermostatPower1Sense=true 2:thermostatPower1Sense=true" << 4 << true << ""
                                    << false;
    // The limit itself counts as stale: written at second 0 and judged at second 3, the age is
    // just 3 s. In the row above the last write is 2 s old.
    QTest::newRow("not written for staleafter")
        << "0:thermostatPower1Sense=true" << 3 << false << "thermostatPower1Sense stale" << true;
    QTest::newRow("never written: nothing to distrust") << "" << 100 << true << "" << false;
    // The input's card is found from its key: thermostatPower1Sense goes with thermostatOnline, so
    // card1Online further down does not touch it. An offline card ends trust but does not put the
    // key on the stale list.
    QTest::newRow("its card offline") << "0:thermostatPower1Sense=true 0:thermostatOnline=false" << 1 << false
                                      << "thermostatPower1Sense card offline" << false;
    QTest::newRow("its card back") << "0:thermostatOnline=false 1:thermostatOnline=true 1:thermostatPower1Sense=true"
                                   << 2 << true << "" << false;
    QTest::newRow("another card offline")
        << "0:thermostatPower1Sense=true 0:card1Online=false" << 1 << true << "" << false;
    QTest::newRow("its card cannot read it") << "0:thermostatPower1Sense=false 0:thermostatPower1SenseStale=true" << 1
                                             << false << "thermostatPower1Sense unreadable" << false;
    // The space that ends the first literal separates two writes once the literals are joined.
    QTest::newRow("readable again") << "0:thermostatPower1SenseStale=true 1:thermostatPower1SenseStale=false "
                                       "1:thermostatPower1Sense=true"
                                    << 2 << true << "" << false;
}

void tst_untrustedDemandInput::judge()
{
    QFETCH(QString, writes);
    QFETCH(int, at);
    QFETCH(bool, trusted);
    QFETCH(QString, logged);
    QFETCH(bool, stale);

    plantFixture plant;
    const QString heat = QStringLiteral("thermostatPower1Sense");
    untrustedDemandInput inputs({ heat, QStringLiteral("card2Power1Sense") }, 3000, &plant.debug, plant.clock());
    const QRegularExpression word(QStringLiteral("^(\\d+):(\\w+)=(\\w+)$"));
    for (const QString &w : writes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = word.match(w);
        QVERIFY2(m.hasMatch(), qPrintable(w));
        // The clock moves before the write, because the age of an input counts from the second it
        // was written.
        plant.now = m.captured(1).toInt() * 1000;
        plant.store->store(m.captured(2), m.captured(3) == QLatin1String("true"));
    }
    plant.now = at * 1000;
    QStringList staleKeys;
    inputs.update(*plant.store, &staleKeys);

    QCOMPARE(inputs.trusted(heat), trusted);
    // The other input, on a card of its own, was never written: trusted throughout.
    QVERIFY(inputs.trusted(QStringLiteral("card2Power1Sense")));
    QCOMPARE(staleKeys, stale ? QStringList { heat } : QStringList());
    // Once the trusted demand has ended, nothing below may hold the boiler on.
    QCOMPARE(inputs.decide(false, true), trusted ? std::nullopt : std::optional<bool>(false));
    // While the demand lasts the link passes, even with a distrusted input; it holds the boiler
    // off once nothing trusted wants it.
    QCOMPARE(inputs.decide(true, true), std::optional<bool>());
    if (!logged.isEmpty())
        QVERIFY(plant.capture.contains(QStringLiteral("Demand input not trusted - its demand ends: ") + logged));
}

QTEST_GUILESS_MAIN(tst_untrustedDemandInput)
#include "tst_untrustedDemandInput.moc"
