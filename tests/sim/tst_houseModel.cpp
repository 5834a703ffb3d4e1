/*
 * Checks the thermal and hydraulic behaviour of the house model without a bus or real time: each
 * test sets temperatures and plant states, advances the model by a number of seconds and looks at
 * the result. Limits and nominal values come mostly from the model's own settings, so changing a
 * setting moves the expectation with it. Where the exact result depends on the simulation, the
 * tests use margins or a second model as the reference.
 */
#include <QtTest>

#include "houseModel.h"

class tst_houseModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void coolsTowardsOutsideWithPlantOff();
    void heatGoesWhereTheValveSends_data();
    void heatGoesWhereTheValveSends();
    void boilerWithoutPumpStaysBelowItsHighLimit();
    void pressureAndFlowFollowThePump();
    void plantFaults();
    void routeFromValveOutputs_data();
    void routeFromValveOutputs();
    void longAdvanceMatchesShortSteps();
};

void tst_houseModel::coolsTowardsOutsideWithPlantOff()
{
    houseModel m;
    m.setOutsideTemperature(0.0);
    m.setRoomTemperature(20.0);
    m.setTankTemperature(60.0);
    m.advance(3600.0);
    const double afterHour = m.roomTemperature();
    QVERIFY(afterHour < 20.0);
    QVERIFY(m.tankTemperature() < 60.0);
    // Thirty days in one call, 2,592,000 seconds, leaves ample time for an overshoot below the
    // outside temperature to show.
    m.advance(30 * 24 * 3600.0);
    QVERIFY(m.roomTemperature() < afterHour);
    // Never colder than the outside it loses heat to.
    QVERIFY(m.roomTemperature() >= 0.0);
    QCOMPARE(m.radiatorPower(), 0.0);
    QCOMPARE(m.primaryFlow(), 0.0);
}

void tst_houseModel::heatGoesWhereTheValveSends_data()
{
    QTest::addColumn<int>("route");
    QTest::addColumn<bool>("roomWarms");
    QTest::addColumn<bool>("tankWarms");
    QTest::newRow("heating") << int(houseModel::route::heating) << true << false;
    QTest::newRow("both") << int(houseModel::route::both) << true << true;
    QTest::newRow("hot water") << int(houseModel::route::hotWater) << false << true;
}

// The idle model has the same start and valve route but no pump or boiler. Comparing against it
// removes the ordinary cooling: a room at 18 with 5 outside loses heat in both models, so only the
// plant's share makes a difference.
void tst_houseModel::heatGoesWhereTheValveSends()
{
    QFETCH(int, route);
    QFETCH(bool, roomWarms);
    QFETCH(bool, tankWarms);

    houseModel idle;
    houseModel m;
    for (houseModel *h : { &idle, &m }) {
        h->setOutsideTemperature(5.0);
        h->setRoomTemperature(18.0);
        h->setTankTemperature(30.0);
        h->setRoute(static_cast<houseModel::route>(route));
    }
    m.setPump(true);
    m.setBoiler(true);
    idle.advance(1800.0);
    m.advance(1800.0);
    // While the water heats up it comes back cooler by what it delivered.
    QVERIFY(m.returnTemperature() < m.flowTemperature() - 1.0);
    // Brings both models to 7200 seconds, two hours in all.
    idle.advance(5400.0);
    m.advance(5400.0);

    // Comparing booleans makes the rows work both ways: a room that should not be heated fails the
    // test if it ends more than 0.5 above the idle one.
    QCOMPARE(m.roomTemperature() > idle.roomTemperature() + 0.5, roomWarms);
    QCOMPARE(m.tankTemperature() > idle.tankTemperature() + 1.0, tankWarms);
    QVERIFY(m.flowTemperature() > 50.0);
    QVERIFY(m.flowTemperature() <= m.settings().boilerHighLimit + 1.0);
}

void tst_houseModel::boilerWithoutPumpStaysBelowItsHighLimit()
{
    houseModel m;
    m.setRoomTemperature(15.0);
    m.setBoiler(true);
    double hottest = 0.0;
    // 720 steps of 5 seconds make one hour. Sampling after each step catches the peak, which a
    // single reading at the end could miss.
    for (int i = 0; i < 720; ++i) {
        m.advance(5.0);
        hottest = qMax(hottest, m.flowTemperature());
    }
    // Passing the restart temperature shows that the boiler really heated; without this a dead
    // boiler would pass the limit check below.
    QVERIFY(hottest > m.settings().boilerRestart);
    QVERIFY(hottest < m.settings().boilerHighLimit + 2.0);
    // Without the pump no water carries heat to the radiators or the coil, however hot the boiler
    // gets.
    QCOMPARE(m.radiatorPower(), 0.0);
    QCOMPARE(m.coilPower(), 0.0);
}

void tst_houseModel::pressureAndFlowFollowThePump()
{
    houseModel m;
    m.setWaterTemperature(20.0);
    const double cold = m.pressure();
    // 20 degrees is the reference at which the pressure equals the cold pressure; the formula in
    // plantFaults() uses the same point.
    QCOMPARE(cold, m.settings().coldPressure);
    m.setPump(true);
    QCOMPARE(m.pressure(), cold + m.settings().pumpHead);
    QCOMPARE(m.primaryFlow(), m.settings().pumpFlow);
    QCOMPARE(m.heatingFlow(), m.settings().pumpFlow);
    QCOMPARE(m.coilFlow(), 0.0);
    m.setRoute(houseModel::route::both);
    // The mid position divides the flow between the two branches, and the parts must add up to the
    // pump's flow.
    QCOMPARE(m.heatingFlow() + m.coilFlow(), m.primaryFlow());
    QVERIFY(m.coilFlow() > 0.0);
    m.setWaterTemperature(70.0);
    // From 20 to 70 degrees is a rise of 50, so the pressure per degree must be above 0.3 / 50 =
    // 0.006.
    QVERIFY(m.pressure() > cold + m.settings().pumpHead + 0.3);
    m.setColdPressure(0.4);
    m.setPump(false);
    // The water is still at 70 here, so the 0.4 cold pressure has the warm water's share on top,
    // but no pump head.
    QVERIFY(m.pressure() < 1.0 + 0.6);
}

void tst_houseModel::plantFaults()
{
    houseModel m;
    m.setRoomTemperature(15.0);
    m.setWaterTemperature(60.0);
    m.setPump(true);
    m.setBoiler(true);
    m.setBurnerFault(true);
    // The boiler is still switched on; the fault stops the burner, and clearing it below lets the
    // burner fire again without a new switch command.
    QVERIFY(!m.burnerFiring());
    m.advance(600.0);
    // Without the burner the circuit only cools into the house.
    QVERIFY(m.flowTemperature() < 60.0);
    m.setBurnerFault(false);
    QVERIFY(m.burnerFiring());

    m.setPumpFault(true);
    // A faulty pump still counts as running, since it is switched on, but it moves no water and
    // adds no head to the pressure.
    QVERIFY(m.pumpRunning());
    QCOMPARE(m.primaryFlow(), 0.0);
    QCOMPARE(m.radiatorPower(), 0.0);
    QCOMPARE(m.pressure(), m.settings().coldPressure + m.settings().pressurePerKelvin * (m.flowTemperature() - 20.0));
    m.setPumpFault(false);
    QCOMPARE(m.primaryFlow(), m.settings().pumpFlow);
}

// The full output decides for hot water whatever the mid output says; mid matters only while full
// is off. Routes travel as int because the enum is not declared as a metatype here.
void tst_houseModel::routeFromValveOutputs_data()
{
    QTest::addColumn<bool>("mid");
    QTest::addColumn<bool>("full");
    QTest::addColumn<int>("route");
    QTest::newRow("at rest: heating") << false << false << int(houseModel::route::heating);
    QTest::newRow("mid: both") << true << false << int(houseModel::route::both);
    QTest::newRow("mid and full: hot water") << true << true << int(houseModel::route::hotWater);
    QTest::newRow("full alone: hot water") << false << true << int(houseModel::route::hotWater);
}

void tst_houseModel::routeFromValveOutputs()
{
    QFETCH(bool, mid);
    QFETCH(bool, full);
    QFETCH(int, route);
    QCOMPARE(int(houseModel::routeFor(mid, full)), route);
}

void tst_houseModel::longAdvanceMatchesShortSteps()
{
    // A large time-scale factor hands the model long advances; they must not
    // change the result (an unsplit Euler step would overshoot wildly).
    houseModel once;
    houseModel steps;
    for (houseModel *h : { &once, &steps }) {
        h->setRoomTemperature(16.0);
        h->setPump(true);
        h->setBoiler(true);
        h->setRoute(houseModel::route::both);
    }
    once.advance(3600.0);
    for (int i = 0; i < 3600; ++i)
        steps.advance(1.0);
    // The two runs need only agree within a tolerance, as they may split the hour differently. The
    // elapsed time must match: 3600 additions of 1.0 are exact in a double.
    QVERIFY(qAbs(once.roomTemperature() - steps.roomTemperature()) < 0.2);
    QVERIFY(qAbs(once.tankTemperature() - steps.tankTemperature()) < 1.0);
    QVERIFY(qAbs(once.flowTemperature() - steps.flowTemperature()) < 6.0);
    QCOMPARE(once.modelSeconds(), steps.modelSeconds());
}

QTEST_GUILESS_MAIN(tst_houseModel)
#include "tst_houseModel.moc"
