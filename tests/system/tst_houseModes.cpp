// The channel modes on the real controller and the virtual house, judged by
// the simulator's relay lines: a holiday and Off keep the boiler cold while
// both thermostats call and both programmes are on, the heating comes back by
// its programme when the holiday ends, and the frost protection still heats a
// house whose heating is Off. The modes reach the controller the way they
// survive a restart, from the state file.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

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

private:
    QString fakeTimeLibrary;
};

void tst_houseModes::initTestCase()
{
    const QStringList found
        = QDir(QStringLiteral("/usr/lib")).entryList({ QStringLiteral("*-linux-gnu*") }, QDir::Dirs);
    for (const QString &triplet : found) {
        const QString candidate = QStringLiteral("/usr/lib/%1/faketime/libfaketime.so.1").arg(triplet);
        if (QFile::exists(candidate))
            fakeTimeLibrary = candidate;
    }
    if (fakeTimeLibrary.isEmpty())
        QSKIP("libfaketime is needed (scripts/setup installs faketime)");
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/Europe/London")))
        QSKIP("the time zone data is needed (scripts/setup installs tzdata)");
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

    const QString clockFile = house.directory() + QStringLiteral("/faketime");
    qint64 offset = 0;
    const auto setClock = [&](const QDateTime &wall) {
        offset = wall.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
        QFile f(clockFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return -1;
        f.write((offset >= 0 ? "+" : "") + QByteArray::number(offset) + '\n');
        f.close();
        return house.mark(QStringLiteral("clock ") + wall.toString(Qt::ISODate));
    };
    const int started = setClock(utc(18, 30, 0));
    QVERIFY(started >= 0);
    QVERIFY2(house.startController({ { QStringLiteral("TZ"), QStringLiteral("Europe/London") },
                 { QStringLiteral("HESTAVAR_STATE_DIR"), state }, { QStringLiteral("LD_PRELOAD"), fakeTimeLibrary },
                 { QStringLiteral("FAKETIME_TIMESTAMP_FILE"), clockFile },
                 { QStringLiteral("FAKETIME_CACHE_DURATION"), QStringLiteral("1") },
                 { QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1") },
                 // libfaketime is preloaded before the sanitizer's runtime.
                 { QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0:detect_leaks=0") } }),
        qPrintable(house.error()));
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
    constexpr double frostTemp = 5.0;
    virtualInstallation house;
    const virtualInstallation::periods p;
    house.configure(QStringLiteral("controllogic"), QStringLiteral("frostkey"), QStringLiteral("SysTemperature"));
    house.configure(QStringLiteral("controllogic"), QStringLiteral("frosttemp"), QString::number(frostTemp));
    house.configure(QStringLiteral("bme280"), QStringLiteral("period"), QStringLiteral("500"));
    QVERIFY2(
        house.prepare(p, virtualInstallation::alwaysOn(), virtualInstallation::alwaysOn()), qPrintable(house.error()));
    const QString state = house.directory() + QStringLiteral("/state");
    QVERIFY(writeState(state, R"({"mode":"off"})", R"({"mode":"off"})"));
    QVERIFY2(house.startSimulator({ QStringLiteral("--scale"), QStringLiteral("1800"), QStringLiteral("--outside"),
                 QStringLiteral("-15"), QStringLiteral("--room"), QStringLiteral("6"), QStringLiteral("--tank"),
                 QStringLiteral("60") }),
        qPrintable(house.error()));
    // Satisfied thermostats and a silent thermostat card, as in an empty house.
    house.send(QStringLiteral("thermostat room open"));
    house.send(QStringLiteral("thermostat tank open"));
    house.send(QStringLiteral("fault thermostat missing"));
    QVERIFY2(house.startController({ { QStringLiteral("HESTAVAR_STATE_DIR"), state } }), qPrintable(house.error()));
    QVERIFY(house.controllerLogged(QStringLiteral("Restored heating mode Off")));

    const int pumpOn = house.waitForRelay(QStringLiteral("pump"), true, 30000);
    QVERIFY2(pumpOn >= 0, "nothing ran in the frost");
    QVERIFY(house.controllerLogged(
        QRegularExpression(QStringLiteral("^Alarm raised - Frost protection active: -?\\d+\\.\\d C below 5\\.0 C$"))));
    QVERIFY2(
        house.waitForRelay(QStringLiteral("boiler"), true, 20000, pumpOn) >= 0, "the boiler never fired in the frost");

    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
    QVERIFY(house.safetyFaults().isEmpty());
}

QTEST_MAIN(tst_houseModes)
#include "tst_houseModes.moc"
