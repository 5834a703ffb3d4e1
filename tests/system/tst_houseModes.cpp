// The channel modes on the real controller and the virtual house, judged by
// the simulator's relay lines: a holiday and Off keep the boiler cold while
// both thermostats call and both programmes are on, the heating comes back by
// its programme when the holiday ends, and the frost protection still heats a
// house whose heating is Off. The modes reach the controller the way they
// survive a restart, from the state file.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

#include "fakeClock.h"
#include "houseChecks.h"
#include "virtualInstallation.h"

using namespace houseChecks;

namespace
{
const qint64 second = 1000;

QDateTime utc(int hour, int minute, int sec)
{
    return QDateTime(QDate(2030, 1, 15), QTime(hour, minute, sec), Qt::UTC);
}

// What the householder left before the restart.
bool writeState(const QString &folder, const QByteArray &heating, const QByteArray &water)
{
    if (!QDir().mkpath(folder))
        return false;
    QFile f(folder + QStringLiteral("/state.json"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(R"({"format":"hestavar-state","version":1,"override":false,"heating":)" + heating + R"(,"water":)" + water
        + "}");
    return f.flush();
}
} // namespace

class tst_houseModes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void holidayEndsIntoTheProgramme();
    void frostHeatsWhileOff();
};

void tst_houseModes::initTestCase()
{
    const QString noFakeClock = fakeClock::unavailable(QStringLiteral("Europe/London"));
    if (!noFakeClock.isEmpty())
        QSKIP(qPrintable(noFakeClock));
}

// A Tuesday evening in London (GMT, so local time is UTC; after this release,
// whose date a clock must pass to be trusted): the heating is on
// holiday until 19:00 and the hot water Off. The wall clock, set by
// libfaketime from a file, is moved to just before the end once the
// controller has shown it keeps the boiler off.
void tst_houseModes::holidayEndsIntoTheProgramme()
{
    virtualInstallation house(150000);
    const virtualInstallation::periods p;
    QVERIFY2(
        house.prepare(p, virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn()), qPrintable(house.error()));
    const QString state = house.directory() + QStringLiteral("/state");
    QVERIFY(writeState(state, R"({"mode":"holiday","until":"2030-01-15T19:00"})", R"({"mode":"off"})"));
    QVERIFY2(house.startSimulator(
                 { QStringLiteral("--room"), QStringLiteral("15"), QStringLiteral("--tank"), QStringLiteral("30") }),
        qPrintable(house.error()));
    house.send(QStringLiteral("thermostat room closed"));
    house.send(QStringLiteral("thermostat tank closed"));

    fakeClock clock(house.directory() + QStringLiteral("/faketime"));
    const auto setClock = [&](const QDateTime &wall) {
        return clock.set(wall) ? house.mark(QStringLiteral("clock ") + wall.toString(Qt::ISODate)) : -1;
    };
    const int started = setClock(utc(18, 30, 0));
    QVERIFY(started >= 0);
    QMap<QString, QString> env = clock.environment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/London"));
    env.insert(QStringLiteral("HESTAVAR_STATE_DIR"), state);
    QVERIFY2(house.startController(env), qPrintable(house.error()));
    QVERIFY(house.controllerLogged(QStringLiteral("Restored heating mode Holiday until 2030-01-15T19:00")));
    QVERIFY(house.controllerLogged(QStringLiteral("Restored water mode Off")));
    QVERIFY(house.controllerLogged(QStringLiteral("Starting system")));
    // Several cycles of the logic and polls of the cards with both thermostats calling.
    QTest::qWait(6000);
    const int calm = house.mark(QStringLiteral("still on holiday"));
    QVERIFY(calm >= 0);
    QVERIFY2(!relayBetween(house.events(), QStringLiteral("pump"), true, started, calm), "the pump ran on holiday");
    QVERIFY2(
        !relayBetween(house.events(), QStringLiteral("boiler"), true, started, calm), "the boiler fired on holiday");

    const int late = setClock(utc(18, 59, 50));
    QVERIFY(late >= 0);
    const qint64 lateWall = utc(18, 59, 50).toMSecsSinceEpoch();
    const int pumpOn = house.waitForRelay(QStringLiteral("pump"), true, 40000, late);
    QVERIFY2(pumpOn >= 0, "the heating never came back after the holiday");
    const QList<QJsonObject> lines = house.events();
    const qint64 pumpWall = lateWall + between(lines, late, pumpOn);
    const qint64 end = utc(19, 0, 0).toMSecsSinceEpoch();
    QVERIFY2(pumpWall >= end - timingSlackMs && pumpWall <= end + 5 * second,
        QDateTime::fromMSecsSinceEpoch(pumpWall, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1());
    QVERIFY(house.waitForRelay(QStringLiteral("boiler"), true, 20000, pumpOn) >= 0);
    QVERIFY(house.controllerLogged(QStringLiteral("Holiday ended; mode Auto again")));

    QVERIFY(house.settle());
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

// Off is the householder's, the frost protection the house's: a frost night
// with the heating and the hot water Off still fires the boiler.
void tst_houseModes::frostHeatsWhileOff()
{
    virtualInstallation house;
    const virtualInstallation::periods p;
    QVERIFY(writeState(house.directory() + QStringLiteral("/state"), R"({"mode":"off"})", R"({"mode":"off"})"));
    QVERIFY2(house.launchFrostNight(p, virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn()),
        qPrintable(house.error()));
    QVERIFY(house.controllerLogged(QStringLiteral("Restored heating mode Off")));
    QVERIFY2(house.waitForFrostHeat() >= 0, qPrintable(house.error()));

    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

QTEST_MAIN(tst_houseModes)
#include "tst_houseModes.moc"
