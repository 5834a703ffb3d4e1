/*
 * Feeds temperatures to a thermostat and checks its contact, first by itself and then held by
 * hand. Each table row runs on one fresh instance in the order given, because an answer inside the
 * band depends on the readings before it.
 */
#include <QtTest>

#include "thermostat.h"

class tst_thermostat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void switchesAroundTheSetpoint_data();
    void switchesAroundTheSetpoint();
    void heldByHand();
};

void tst_thermostat::switchesAroundTheSetpoint_data()
{
    // Setpoint 20, differential 1: closes at or below 19.5, opens at or above 20.5.
    QTest::addColumn<QList<double>>("temperatures");
    QTest::addColumn<QList<bool>>("closed");
    // A first reading inside the band has no history, so the setpoint decides: 20.2 starts open,
    // 19.9 starts closed.
    QTest::newRow("starts open above setpoint") << QList<double> { 20.2 } << QList<bool> { false };
    QTest::newRow("starts closed below setpoint") << QList<double> { 19.9 } << QList<bool> { true };
    QTest::newRow("cooling: open until the lower edge")
        << QList<double> { 21.0, 20.0, 19.6, 19.5, 19.8 } << QList<bool> { false, false, false, true, true };
    QTest::newRow("warming: closed until the upper edge")
        << QList<double> { 19.0, 20.0, 20.4, 20.5, 20.1 } << QList<bool> { true, true, true, false, false };
}

void tst_thermostat::switchesAroundTheSetpoint()
{
    QFETCH(QList<double>, temperatures);
    QFETCH(QList<bool>, closed);
    thermostat t(20.0, 1.0);
    for (int i = 0; i < temperatures.size(); ++i) {
        QCOMPARE(t.update(temperatures.at(i)), closed.at(i));
        QCOMPARE(t.isClosed(), closed.at(i));
    }
}

void tst_thermostat::heldByHand()
{
    thermostat t(20.0, 1.0);
    t.update(25.0);
    t.setMode(thermostat::mode::heldClosed);
    QVERIFY(t.update(26.0));
    t.setMode(thermostat::mode::heldOpen);
    QVERIFY(!t.update(10.0));
    // Back to automatic, it answers for the temperature it was given meanwhile.
    t.setMode(thermostat::mode::automatic);
    // No update follows the mode change: the 10.0 passed in while held open already lies below
    // 19.5.
    QVERIFY(t.isClosed());
    // The band is now 4.5 to 5.5, so the same 10.0 opens the contact.
    t.setSetpoint(5.0);
    QVERIFY(!t.update(10.0));
}

QTEST_GUILESS_MAIN(tst_thermostat)
#include "tst_thermostat.moc"
