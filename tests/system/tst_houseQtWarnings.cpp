#include <QTest>

#include <csignal>

#include "virtualInstallation.h"

// The whole example installation, started and stopped in order: Qt itself must
// have nothing to complain about (objects destroyed off their thread, timers
// stopped from another thread, connections to missing slots).
class tst_houseQtWarnings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startAndStopWithoutWarnings();
};

void tst_houseQtWarnings::startAndStopWithoutWarnings()
{
    virtualInstallation house;
    QVERIFY2(
        house.prepare(virtualInstallation::periods(), virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn()),
        qPrintable(house.error()));
    QVERIFY2(house.startSimulator({ QStringLiteral("--room"), QStringLiteral("15") }), qPrintable(house.error()));
    // Every message Qt prints carries its kind, so that none hides among other output.
    QVERIFY2(
        // As a service manager gives it, so that Qt does not fall back to a folder of its own.
        house.startController({ { QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("qt-%{type}: %{message}") },
            { QStringLiteral("XDG_RUNTIME_DIR"), house.directory() } }),
        qPrintable(house.error()));
    QVERIFY2(house.waitForRelay(QStringLiteral("boiler"), true, 30000) >= 0, "the boiler never started");
    // Long enough for every sampler and instrument to have run its timers.
    QTest::qWait(3000);
    QVERIFY(house.controller().signal(SIGTERM));
    int code = -1;
    QVERIFY2(house.controller().waitForFinished(20000, &code), "the controller did not stop");
    QCOMPARE(code, 0);

    QStringList complaints;
    for (const QByteArray &line : house.controller().errors().split('\n')) {
        if (line.startsWith("qt-warning:") || line.startsWith("qt-critical:") || line.startsWith("qt-fatal:"))
            complaints << QString::fromLocal8Bit(line);
    }
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(tst_houseQtWarnings)
#include "tst_houseQtWarnings.moc"
