// The real controller in London through the clock changes of 2027, its wall
// clock set by libfaketime from a file the test rewrites (the monotonic clock
// stays real), judged by the simulator's relay lines: the heating follows its
// programme at the right wall-clock minutes, and a clock from before the
// release holds the programme off until it is set.
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include "fakeClock.h"
#include "houseChecks.h"
#include "virtualInstallation.h"

using namespace houseChecks;

namespace
{
const qint64 second = 1000;

QDateTime utc(int month, int day, int hour, int minute, int sec)
{
    return QDateTime(QDate(2027, month, day), QTime(hour, minute, sec), Qt::UTC);
}

// Every day 01:30 for 25 minutes: in spring a time the clock skips, in autumn one it shows twice.
const QByteArray nightPeriod = "<heatingtimer><period><title>Night</title><daymask>127</daymask>"
                               "<starthour>1</starthour><startminute>30</startminute><duration>25</duration>"
                               "</period></heatingtimer>";
} // namespace

class tst_houseClockChange : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void followsTheProgrammeThroughTheChanges();
    void clockBeforeTheReleaseHoldsTheProgramme();

private:
    // The controller's wall clock reads `at` from now on; returns the
    // simulator's line of that moment.
    int setClock(virtualInstallation &house, const QDateTime &at);
    // The controller's wall-clock time of a simulator line, in ms since the epoch.
    qint64 wallAt(virtualInstallation &house, int line) const;
    bool startController(virtualInstallation &house, const QDateTime &at);

    std::unique_ptr<fakeClock> clock;
    int markLine = -1;
    qint64 markWall = 0;
};

void tst_houseClockChange::initTestCase()
{
    const QString noFakeClock = fakeClock::unavailable(QStringLiteral("Europe/London"));
    if (!noFakeClock.isEmpty())
        QSKIP(qPrintable(noFakeClock));
}

int tst_houseClockChange::setClock(virtualInstallation &house, const QDateTime &at)
{
    if (!clock->set(at))
        return -1;
    // Before the controller has read the file again (within a second), so that
    // all it does on the new time comes after this line.
    markLine = house.mark(QStringLiteral("clock ") + at.toString(Qt::ISODate));
    markWall = clock->nowMs();
    return markLine;
}

qint64 tst_houseClockChange::wallAt(virtualInstallation &house, int line) const
{
    const QList<QJsonObject> lines = house.events();
    return markWall + (at(lines, line) - at(lines, markLine));
}

bool tst_houseClockChange::startController(virtualInstallation &house, const QDateTime &at)
{
    clock = std::make_unique<fakeClock>(house.directory() + QStringLiteral("/faketime"));
    if (setClock(house, at) < 0)
        return false;
    QMap<QString, QString> env = clock->environment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/London"));
    return house.startController(env);
}

void tst_houseClockChange::followsTheProgrammeThroughTheChanges()
{
    virtualInstallation house(180000);
    const virtualInstallation::periods p;
    QVERIFY2(house.prepare(p, nightPeriod, virtualInstallation::neverOn()), qPrintable(house.error()));
    QVERIFY2(house.startSimulator({ QStringLiteral("--room"), QStringLiteral("15") }), qPrintable(house.error()));
    house.send(QStringLiteral("thermostat room closed"));
    house.send(QStringLiteral("thermostat tank open"));
    const auto within = [](qint64 wall, qint64 from, qint64 to) { return wall >= from && wall <= to; };
    const auto text = [](qint64 wall) {
        return QDateTime::fromMSecsSinceEpoch(wall, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1();
    };

    // Spring, 28 March: 01:30 does not happen; the period starts at the change
    // (01:00 UTC, 02:00 BST) and runs its 25 minutes to 02:25 BST.
    const qint64 spring = utc(3, 28, 1, 0, 0).toMSecsSinceEpoch();
    QVERIFY2(startController(house, utc(3, 28, 0, 59, 40)), qPrintable(house.error()));
    QVERIFY(house.controllerLogged(QStringLiteral("Starting system")));
    const int pumpOn = house.waitForRelay(QStringLiteral("pump"), true, 40000, markLine);
    QVERIFY2(pumpOn >= 0, "the period never started after the spring change");
    QVERIFY2(within(wallAt(house, pumpOn), spring, spring + 5 * second), text(wallAt(house, pumpOn)));
    QVERIFY(house.waitForRelay(QStringLiteral("boiler"), true, 20000, pumpOn) >= 0);

    const qint64 springEnd = utc(3, 28, 1, 25, 0).toMSecsSinceEpoch();
    const int late = setClock(house, utc(3, 28, 1, 24, 40));
    const int boilerOff = house.waitForRelay(QStringLiteral("boiler"), false, 40000, late);
    QVERIFY2(boilerOff >= 0, "the period never ended");
    QVERIFY2(within(wallAt(house, boilerOff), springEnd, springEnd + 5 * second), text(wallAt(house, boilerOff)));
    const int pumpOff = house.waitForRelay(QStringLiteral("pump"), false, 20000, boilerOff);
    QVERIFY(pumpOff >= 0);
    // The 24-minute jump inside the period switched nothing.
    QVERIFY(!relaySwitchedBetween(house.events(), QStringLiteral("pump"), pumpOn, pumpOff));
    QVERIFY(house.controllerLogged(QRegularExpression(QStringLiteral("System clock jumped by 2[34]\\.\\d minutes"))));

    // Autumn, 31 October: 01:30 happens twice; the period runs once, from the
    // first 01:30 (00:30 UTC) to 01:55 BST.
    const qint64 autumnEnd = utc(10, 31, 0, 55, 0).toMSecsSinceEpoch();
    const int first = setClock(house, utc(10, 31, 0, 54, 40));
    const int autumnOn = house.waitForRelay(QStringLiteral("pump"), true, 20000, first);
    QVERIFY2(autumnOn >= 0, "not on in the first 01:30 hour");
    const int autumnOff = house.waitForRelay(QStringLiteral("boiler"), false, 40000, autumnOn);
    QVERIFY2(autumnOff >= 0, "the first occurrence never ended");
    QVERIFY2(within(wallAt(house, autumnOff), autumnEnd, autumnEnd + 5 * second), text(wallAt(house, autumnOff)));
    QVERIFY(house.waitForRelay(QStringLiteral("pump"), false, 20000, autumnOff) >= 0);

    // The second 01:30 (01:30 GMT) passes with nothing switched on.
    const int second01 = setClock(house, utc(10, 31, 1, 29, 40));
    QTest::qWait(26000);
    QVERIFY(house.mark(QStringLiteral("after the second 01:30")) >= 0);
    const QList<QJsonObject> lines = house.events();
    QVERIFY2(!relayBetween(lines, QStringLiteral("pump"), true, second01, lines.size()),
        "the period started again at the second 01:30");

    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
}

void tst_houseClockChange::clockBeforeTheReleaseHoldsTheProgramme()
{
    virtualInstallation house(120000);
    const virtualInstallation::periods p;
    QVERIFY2(
        house.prepare(p, virtualInstallation::alwaysOn(), virtualInstallation::neverOn()), qPrintable(house.error()));
    // The installer's choice: nothing but the frost protection until the clock is set.
    QFile config(house.directory() + QStringLiteral("/config.xml"));
    QVERIFY(config.open(QIODevice::ReadOnly));
    QByteArray xml = config.readAll();
    config.close();
    QVERIFY(xml.contains("<schedule>"));
    xml.replace("<schedule>", "<schedule><unsynced>frost</unsynced>");
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(xml);
    config.close();
    QVERIFY2(house.startSimulator({ QStringLiteral("--room"), QStringLiteral("15") }), qPrintable(house.error()));
    house.send(QStringLiteral("thermostat room closed"));
    house.send(QStringLiteral("thermostat tank open"));

    // A board without a real-time clock, started on a date long before this release.
    QVERIFY2(startController(house, QDateTime(QDate(2020, 6, 1), QTime(12, 0), Qt::UTC)), qPrintable(house.error()));
    QVERIFY(house.controllerLogged(
        QRegularExpression(QStringLiteral("System clock reads 2020-06-01 12:0\\d UTC, before this release was made .*: "
                                          "Clock not set: programmes held off, frost protection only"))));
    QTest::qWait(8000);
    QVERIFY2(house.events(QStringLiteral("relay")).isEmpty(), "the programme ran on a clock that cannot be right");

    // NTP (or the installer) sets it: the programme runs at once.
    const int set = setClock(house, QDateTime::currentDateTimeUtc());
    QVERIFY2(house.waitForRelay(QStringLiteral("pump"), true, 20000, set) >= 0, "the programme never ran");
    QVERIFY(house.controllerLogged(
        QRegularExpression(QStringLiteral("System clock set to .*: the programmes follow it")), 20000));
    QVERIFY(house.settle());
    QVERIFY(house.safetyFaults().isEmpty());
    QVERIFY(house.stop());
}

QTEST_MAIN(tst_houseClockChange)
#include "tst_houseClockChange.moc"
