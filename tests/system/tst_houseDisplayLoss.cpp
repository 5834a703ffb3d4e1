/*
 * Starts a controller against a simulated house and checks its relays, log and links when the
 * display is unusable at start or disappears during a burn. Each test owns a virtualInstallation
 * and calls prepare, startSimulator and startController in that order; config.xml is edited
 * between prepare and the start. The simulator's events form one growing list, and waitForRelay
 * returns a position in it, negative on timeout, from which later waits and time comparisons work.
 * The headless tests finish through house.stop(), while the X server test expects the controller
 * to end unaided with a non-zero exit code.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

#include "childSignal.h"
#include "houseChecks.h"
#include "mosquittoBroker.h"
#include "mqttTestClient.h"
#include "telemetryReceiver.h"
#include "virtualInstallation.h"

// Heating control never depends on the display. Without a usable screen at
// start the plant runs headless; when the X server goes away under the running
// controller, Qt's X11 plugin ends the program itself, and the orderly stop
// (pump overrun included) still runs on the way out.
class tst_houseDisplayLoss : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void plantRunsWithoutAScreen_data();
    void plantRunsWithoutAScreen();
    void linksServeWithoutAScreen();
    void relaysGoOffWhenTheDisplayDies();
};

void tst_houseDisplayLoss::plantRunsWithoutAScreen_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("reason");
    QTest::newRow("framebuffer missing") << QStringLiteral("linuxfb:fb=/dev/hestavar-no-such-fb") << QString()
                                         << QStringLiteral("the display plugin \"linuxfb\" found no screen");
    QTest::newRow("no X server") << QStringLiteral("xcb") << QStringLiteral(":799")
                                 << QStringLiteral("the display plugin \"xcb\" could not start");
}

void tst_houseDisplayLoss::plantRunsWithoutAScreen()
{
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, reason);
    // mid(1) drops the colon, so ":799" is looked up as /tmp/.X11-unix/X799. A server there could
    // give xcb a usable screen, and the expected message would not come. The framebuffer row has
    // an empty display and passes by this check.
    if (!display.isEmpty() && QFile::exists(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1)))
        QSKIP("an X server holds the display this test needs to be free");

    virtualInstallation house;
    virtualInstallation::periods p;
    p.shutdown = 4000;
    QVERIFY2(
        house.prepare(p, virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn()), qPrintable(house.error()));
    QVERIFY2(house.startSimulator({ QStringLiteral("--room"), QStringLiteral("15") }), qPrintable(house.error()));
    QVERIFY2(house.startController(
                 { { QStringLiteral("QT_QPA_PLATFORM"), platform }, { QStringLiteral("DISPLAY"), display } }),
        qPrintable(house.error()));
    QVERIFY2(house.controllerLogged(QStringLiteral("No usable screen: %1; running without the display").arg(reason)),
        qPrintable(house.controller().messages().join(QLatin1Char('\n'))));
    QVERIFY(house.controllerLogged(QStringLiteral("Alarm raised - No screen: ") + reason));
    QVERIFY2(house.waitForRelay(QStringLiteral("boiler"), true, 30000) >= 0, "the plant did not run headless");
    QVERIFY(house.controller().running());
    QVERIFY2(house.stop(), house.controller().errors().left(2000).constData());
    QVERIFY(house.safetyFaults().isEmpty());
}

void tst_houseDisplayLoss::linksServeWithoutAScreen()
{
    // Telemetry and MQTT are what a house without a screen is watched through.
    telemetryReceiver receiver("headlessToken");
    QVERIFY(receiver.listen());
    mosquittoBroker broker;
    QVERIFY(broker.start());
    mqttTestClient homeAssistant(broker.port());
    // Subscribed before the controller starts, since the broker passes a message that is not
    // retained only to clients already subscribed. The # covers the relay topic and the status
    // topic alike.
    QVERIFY(homeAssistant.subscribe(QStringLiteral("headless/house/#")));

    virtualInstallation house;
    QVERIFY2(
        house.prepare(virtualInstallation::periods(), virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn()),
        qPrintable(house.error()));
    QFile config(house.directory() + QStringLiteral("/config.xml"));
    QVERIFY(config.open(QIODevice::ReadOnly));
    QByteArray text = config.readAll();
    config.close();
    // arg() fills %1 and %2 with the ports of the receiver and the broker, and leaves $APIKEY as
    // it stands. The apikey element repeats the token the receiver was built with.
    const QByteArray links = QStringLiteral(
        "<sampler type=\"thingsboardjson\"><period>500</period>"
        "<uri>http://127.0.0.1:%1/api/v1/$APIKEY/telemetry</uri><apikey>headlessToken</apikey>"
        "<key>card1Pressure1</key></sampler>"
        "<sampler type=\"mqtt\"><port>%2</port><clientid>headless</clientid><topic>headless/house</topic>"
        "<period>200</period><key>card1Power2Control</key></sampler></telemetrydevice>")
                                 .arg(receiver.port())
                                 .arg(broker.port())
                                 .toUtf8();
    // The fragment ends with the closing tag it replaces, so the samplers land as the last
    // children and the element stays closed.
    text.replace("</telemetrydevice>", links);
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(config.write(text), text.size());
    config.close();
    // A default route whatever the machine has: the network worker sends only along one.
    QVERIFY(QDir().mkpath(house.directory() + QStringLiteral("/sysroot/proc/net")));
    QFile route(house.directory() + QStringLiteral("/sysroot/proc/net/route"));
    QVERIFY(route.open(QIODevice::WriteOnly));
    // Destination and mask of zero match every address, which makes this line the default route;
    // flags 0003 mean up and via a gateway, and 0100007F is the loopback address in little-endian
    // hex.
    route.write("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                "lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    route.close();

    QVERIFY2(house.startSimulator({ QStringLiteral("--room"), QStringLiteral("15") }), qPrintable(house.error()));
    QVERIFY2(house.startController(
                 { { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("linuxfb:fb=/dev/hestavar-no-such-fb") } }),
        qPrintable(house.error()));
    QVERIFY2(house.controllerLogged(QStringLiteral(
                 "No usable screen: the display plugin \"linuxfb\" found no screen; running without the display")),
        qPrintable(house.controller().messages().join(QLatin1Char('\n'))));
    QVERIFY2(house.waitForRelay(QStringLiteral("boiler"), true, 30000) >= 0, "the plant did not run headless");
    // The boiler's relay as Home Assistant sees it, and telemetry uploads one after another.
    QVERIFY2(homeAssistant.waitFor(QStringLiteral("headless/house/card1Power2Control"), "ON", 20000),
        qPrintable(homeAssistant.topics().join(QLatin1Char(' '))));
    QVERIFY(homeAssistant.waitFor(QStringLiteral("headless/house/status"), "online"));
    QVERIFY(QTest::qWaitFor([&receiver]() { return receiver.bodies().size() >= 3; }, 20000));
    QVERIFY(receiver.bodies().last().contains("\"card1Pressure1\":"));
    QVERIFY(house.controller().running());
    QVERIFY2(house.stop(), house.controller().errors().left(2000).constData());
    QVERIFY(house.safetyFaults().isEmpty());
}

void tst_houseDisplayLoss::relaysGoOffWhenTheDisplayDies()
{
    // A display number no other server holds, from a range apart from the demo's.
    int display = -1;
    // Starting from the process id makes it unlikely that test runs side by side try the same
    // number first. The range is 300 to 799 with wrap-around: id 1499 gives 799, then 300. After
    // 200 taken numbers display stays -1 and the test fails.
    for (int n = 0; n < 200 && display < 0; ++n) {
        const int candidate = 300 + (int(QCoreApplication::applicationPid()) + n) % 500;
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(candidate))
            && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(candidate)))
            display = candidate;
    }
    QVERIFY(display >= 0);
    QProcess xvfb;
    xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    xvfb.start(QStringLiteral("Xvfb"),
        { QStringLiteral(":%1").arg(display), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x480x24") });
    QVERIFY2(xvfb.waitForStarted(10000), "Xvfb (Debian package xvfb) did not start");
    // waitForStarted only tells that the process exists. The socket file shows that the server has
    // got as far as opening its socket; a controller started before that could find no screen and
    // run headless.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)), 10000);

    virtualInstallation house;
    virtualInstallation::periods p;
    p.shutdown = 4000;
    QVERIFY2(
        house.prepare(p, virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn()), qPrintable(house.error()));
    // A cold room: heating is called for at once.
    QVERIFY2(house.startSimulator(
                 { QStringLiteral("--room"), QStringLiteral("15"), QStringLiteral("--tank"), QStringLiteral("60") }),
        qPrintable(house.error()));
    house.send(QStringLiteral("thermostat tank open"));
    QVERIFY2(house.startController({ { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") },
                 { QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display) } }),
        qPrintable(house.error()));
    const int boilerOn = house.waitForRelay(QStringLiteral("boiler"), true, 30000);
    QVERIFY2(boilerOn >= 0, "the boiler never started");
    // The pump must be on before the loss, or its later off event would prove nothing.
    QCOMPARE(house.relays().value(QStringLiteral("pump")), true);

    // Ended by its process id: the server is this test's own child.
    const int lost = house.events().size();
    // SIGKILL gives the server no chance to close its connections in order. The position in lost
    // was taken before it, so relay events caused by the kill cannot be missed.
    QVERIFY(childSignal::send(xvfb, SIGKILL));
    QVERIFY(xvfb.waitForFinished(10000));

    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 10000, lost);
    QVERIFY2(boilerOff >= 0, "the boiler stayed on");
    // Searched from lost and not from boilerOff, so a pump that stopped too early is still found;
    // the overrun then comes out too short or negative and fails below. The wait allows the full
    // overrun of 4000 ms plus 10 s.
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, p.shutdown + 10000, lost);
    QVERIFY2(pumpOff >= 0, "the pump stayed on");
    int exitCode = -1;
    QVERIFY2(house.controller().waitForFinished(20000, &exitCode), house.controller().errors().left(2000).constData());
    QVERIFY(exitCode != 0);
    const QList<QJsonObject> lines = house.events();
    const qint64 overrun = houseChecks::between(lines, boilerOff, pumpOff);
    QVERIFY2(overrun >= p.shutdown - houseChecks::timingSlackMs,
        qPrintable(QStringLiteral("the pump ran on for %1 ms only").arg(overrun)));
    QVERIFY(house.safetyFaults().isEmpty());
    // Relay events alone would not tell which path switched them off; this message shows that the
    // stop ran on the way out of the program, before the workers ended.
    QVERIFY(house.controller().messages().contains(
        QStringLiteral("Exit outside the event loop: orderly stop before the workers end")));
}

// A QCoreApplication is enough here, so the test itself needs no screen; only the controller is
// given a platform plugin.
QTEST_GUILESS_MAIN(tst_houseDisplayLoss)
#include "tst_houseDisplayLoss.moc"
