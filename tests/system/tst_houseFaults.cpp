#include <QTest>

#include "houseChecks.h"
#include "virtualInstallation.h"

// Faults of the installation while the controller runs: it keeps running,
// says what it can, and picks up again with the next polls.
class tst_houseFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void controllerRidesOutFaults();

private:
    // Whether `role` stays without a relay line for `ms` after position `from`.
    static bool quietFor(virtualInstallation &house, const QString &role, int ms, int from);
};

bool tst_houseFaults::quietFor(virtualInstallation &house, const QString &role, int ms, int from)
{
    return house.waitFor(
               [&](const QJsonObject &o) {
                   return o.value(QStringLiteral("event")) == QStringLiteral("relay")
                       && o.value(QStringLiteral("role")).toString() == role;
               },
               ms, from)
        < 0;
}

void tst_houseFaults::controllerRidesOutFaults()
{
    virtualInstallation house;
    const virtualInstallation::periods p;
    QVERIFY2(
        house.prepare(p, virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn()), qPrintable(house.error()));
    QVERIFY2(house.startSimulator(
                 { QStringLiteral("--room"), QStringLiteral("21"), QStringLiteral("--tank"), QStringLiteral("60") }),
        qPrintable(house.error()));
    house.send(QStringLiteral("thermostat room open"));
    house.send(QStringLiteral("thermostat tank open"));
    QVERIFY2(house.startController(), qPrintable(house.error()));

    // A pressure sensor that reads NaN: the card's other readings and the control go on.
    house.send(QStringLiteral("fault card1 nanpressure"));
    house.send(QStringLiteral("thermostat room closed"));
    const int pumpOn = house.waitForRelay(QStringLiteral("pump"), true, 30000);
    QVERIFY2(pumpOn >= 0, "no control with a NaN pressure");
    QVERIFY(house.waitForRelay(QStringLiteral("boiler"), true, 30000, pumpOn) >= 0);
    house.send(QStringLiteral("clear card1 nanpressure"));

    // The boiler card stops answering: its relays stay as they are while the demand
    // goes, and follow it with the first polls after the card answers again.
    int from = house.events().size();
    house.send(QStringLiteral("fault card1 missing"));
    house.send(QStringLiteral("thermostat room open"));
    const auto logged = [&house](const QString &text) {
        return QTest::qWaitFor([&]() { return house.controller().messages().contains(text); }, 20000);
    };
    QVERIFY(logged(QStringLiteral("Card offline - register 0x02: Failed to write register to the i2c bus.")));
    QVERIFY2(quietFor(house, QStringLiteral("boiler"), 12 * p.cardPoll + 3000, from),
        "the boiler card changed a relay while it did not answer");
    from = house.events().size();
    house.send(QStringLiteral("clear card1 missing"));
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 20000, from);
    QVERIFY2(boilerOff >= 0, "the boiler card was not driven again after it came back");
    // The boiler went on firing on the silent card: its first poll switches it
    // off, and the pump's overrun counts from then.
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, 30000, boilerOff);
    QVERIFY(pumpOff >= 0);
    const QList<QJsonObject> lines = house.events();
    QVERIFY2(
        houseChecks::at(lines, pumpOff) - houseChecks::at(lines, boilerOff) >= p.shutdown - houseChecks::timingSlackMs,
        "the pump stopped with the boiler the silent card had kept firing");
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(logged(QStringLiteral("Card back online")));

    // The thermostat card refuses its address: the controller logs it, and reads
    // the thermostat again once the card answers.
    from = house.events().size();
    house.send(QStringLiteral("fault thermostat refused"));
    QVERIFY(QTest::qWaitFor(
        [&]() { return house.controller().messages().contains(QStringLiteral("Failed to set address on I2C bus")); },
        20000));
    house.send(QStringLiteral("thermostat room closed"));
    QVERIFY2(quietFor(house, QStringLiteral("pump"), 6 * p.cardPoll + 3000, from),
        "a thermostat on an unreachable card was followed");
    house.send(QStringLiteral("clear thermostat refused"));
    QVERIFY2(house.waitForRelay(QStringLiteral("pump"), true, 20000, from) >= 0,
        "the thermostat was not read again after the card came back");

    // A one-wire sensor with a failed CRC is reported, and read again once it is good.
    house.send(QStringLiteral("fault flow crc"));
    QVERIFY(QTest::qWaitFor(
        [&]() { return house.controller().messages().contains(QStringLiteral("Checksum incorrect")); }, 20000));
    house.send(QStringLiteral("clear flow crc"));

    // Demand off and the overrun over before stopping, so the stop itself switches nothing.
    QVERIFY(house.settle());
    QVERIFY(house.simulatorRunning());
    QVERIFY(house.events(QStringLiteral("error")).isEmpty());

    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

QTEST_MAIN(tst_houseFaults)
#include "tst_houseFaults.moc"
