/*
 * Starts the house with the flow fault already set and heat called for, then follows the relays
 * through the stop and the release of the boiler. The index of the pump's start is the reference
 * for the 30 s, and the index of the injected repair is the one for the restart. Relay lines give
 * the timing, while the controller's log shows that the missing flow was the reason.
 */
#include <QRegularExpression>
#include <QTest>

#include "houseChecks.h"
#include "virtualInstallation.h"

using namespace houseChecks;

// A pump that turns but moves no water: after 30 s of running without flow an
// alarm, and (noflowstop) the boiler stops until the flow comes back.
class tst_houseNoCirculation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noFlowStopsTheBoiler();
};

void tst_houseNoCirculation::noFlowStopsTheBoiler()
{
    constexpr int spinUpMs = 30000;
    virtualInstallation house(120000);
    const virtualInstallation::periods p;
    house.configure(QStringLiteral("controllogic"), QStringLiteral("noflowstop"), QStringLiteral("true"));
    QVERIFY2(house.launch(p, virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn(),
                 { QStringLiteral("--tank"), QStringLiteral("60") },
                 { QStringLiteral("fault pump noflow"), QStringLiteral("thermostat room closed"),
                     QStringLiteral("thermostat tank open") }),
        qPrintable(house.error()));
    const int pumpOn = house.waitForRelay(QStringLiteral("pump"), true, 30000);
    QVERIFY2(pumpOn >= 0, "the pump never started");
    QVERIFY2(house.waitForRelay(QStringLiteral("boiler"), true, 20000, pumpOn) >= 0, "the boiler never started");

    // Searched from the pump's start, since the time without flow counts from there and not from
    // the later start of the boiler.
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, spinUpMs + 20000, pumpOn);
    QVERIFY2(boilerOff >= 0, "the boiler kept firing without circulation");
    QList<QJsonObject> lines = house.events();
    const qint64 ranFor = between(lines, pumpOn, boilerOff);
    // The lower bound catches a stop that comes too early. The upper one adds two cycles of the
    // logic and one card poll to the 30000 ms, plus slack for a late machine.
    QVERIFY2(ranFor >= spinUpMs - timingSlackMs && ranFor <= spinUpMs + 2 * p.logic + p.cardPoll + latenessSlackMs,
        qPrintable(QStringLiteral("boiler stopped %1 ms after the pump started").arg(ranFor)));
    QVERIFY(house.controllerLogged(
        QRegularExpression(QStringLiteral("^Alarm raised - No circulation: 0\\.00 l/min below 0\\.50 l/min$"))));
    QVERIFY(house.controllerLogged(QStringLiteral("No circulation - boiler stopped")));

    // The pump keeps trying; once water moves the boiler is released.
    const int flows = house.inject(QStringLiteral("clear pump noflow"));
    QVERIFY(flows >= 0);
    // Searching from the repair keeps the boiler's first start from being taken for the release.
    const int boilerOn = house.waitForRelay(QStringLiteral("boiler"), true, 20000, flows);
    QVERIFY2(boilerOn >= 0, "the boiler was not released when the flow came back");
    lines = house.events();
    // The demand never ends here, so the pump has to stay on across the stop of the boiler as
    // well.
    QVERIFY(!relayBetween(lines, QStringLiteral("pump"), false, pumpOn, boilerOn));
    QVERIFY(house.controllerLogged(QStringLiteral("Circulation restored - boiler released")));
    QVERIFY(house.controllerLogged(QRegularExpression(QStringLiteral("^Alarm cleared - No circulation: "))));

    QVERIFY(house.settle());
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

QTEST_MAIN(tst_houseNoCirculation)
#include "tst_houseNoCirculation.moc"
