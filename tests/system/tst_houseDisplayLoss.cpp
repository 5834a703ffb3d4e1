#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

#include "childSignal.h"
#include "virtualInstallation.h"

// The X server goes away under the running controller. Qt's X11 plugin then
// ends the program itself; the relays must still go off on the way out.
class tst_houseDisplayLoss : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void relaysGoOffWhenTheDisplayDies();
};

void tst_houseDisplayLoss::relaysGoOffWhenTheDisplayDies()
{
    // A display number no other server holds, from a range apart from the demo's.
    int display = -1;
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
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)), 10000);

    virtualInstallation house;
    QVERIFY2(
        house.prepare(virtualInstallation::periods(), virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn()),
        qPrintable(house.error()));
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
    QCOMPARE(house.relays().value(QStringLiteral("pump")), true);

    // Ended by its process id: the server is this test's own child.
    const int lost = house.events().size();
    QVERIFY(childSignal::send(xvfb, SIGKILL));
    QVERIFY(xvfb.waitForFinished(10000));

    int exitCode = -1;
    QVERIFY(house.controller().waitForFinished(20000, &exitCode));
    QVERIFY(exitCode != 0);
    QVERIFY2(house.waitForRelay(QStringLiteral("boiler"), false, 10000, lost) >= 0, "the boiler stayed on");
    QVERIFY2(house.waitForRelay(QStringLiteral("pump"), false, 10000, lost) >= 0, "the pump stayed on");
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(
        house.controller().messages().contains(QStringLiteral("Exit outside the event loop: stopping the workers")));
}

QTEST_GUILESS_MAIN(tst_houseDisplayLoss)
#include "tst_houseDisplayLoss.moc"
