// The timer's rules at the minutes where local time is not a plain count:
// the hour a clock change skips, the hour it repeats, and midnight. Every rule
// runs in several zones, each at its own changes of 2027 (Sydney and Lord Howe
// change in the other half of the year, Lord Howe by 30 minutes; Kolkata has no
// change, so its rows hold at an ordinary night).
#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>

#include "timer.h"

namespace
{
const qint64 minute = 60000;

const char *const zones[] = { "Europe/London", "Europe/Berlin", "America/New_York", "Australia/Sydney",
    "Australia/Lord_Howe", "Asia/Kolkata" };

// A clock change of 2027: the instant it happens, and how far local time moves
// (positive in spring, negative in autumn, 0 for a zone without changes).
struct change {
    qint64 at = 0;
    int shiftMinutes = 0;
};

change findChange(const QTimeZone &zone, bool spring)
{
    const QDateTime from(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(2028, 1, 1), QTime(0, 0), Qt::UTC);
    for (const QTimeZone::OffsetData &t : zone.transitions(from, to)) {
        const int before = zone.offsetFromUtc(t.atUtc.addSecs(-1));
        const int shift = (t.offsetFromUtc - before) / 60;
        if ((shift > 0) == spring && shift != 0)
            return { t.atUtc.toMSecsSinceEpoch(), shift };
    }
    // No changes: an ordinary night at 01:00, where the same rules must hold.
    return { QDateTime(QDate(2027, spring ? 3 : 10, spring ? 28 : 31), QTime(1, 0), zone).toMSecsSinceEpoch(), 0 };
}

QDateTime local(qint64 ms, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

// The local time of an instant as the screen writes it: "2:00am", or padded " 2:00am".
QString clock12(qint64 ms, const QTimeZone &zone, bool pad = false)
{
    const QTime t = local(ms, zone).time();
    const int hour = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    QString text = QStringLiteral("%1:%2%3")
                       .arg(hour)
                       .arg(t.minute(), 2, 10, QLatin1Char('0'))
                       .arg(t.hour() < 12 ? QLatin1String("am") : QLatin1String("pm"));
    return pad && hour < 10 ? QLatin1Char(' ') + text : text;
}

// The same, with the weekday when it is not the day of `seen`.
QString clockDay(qint64 ms, qint64 seen, const QTimeZone &zone)
{
    const QDate day = local(ms, zone).date();
    if (day == local(seen, zone).date())
        return clock12(ms, zone);
    return clock12(ms, zone) + QLatin1Char(' ') + QLocale::c().dayName(day.dayOfWeek(), QLocale::ShortFormat);
}

QString period(int mask, int startMinute, int duration)
{
    return QStringLiteral("<period><daymask>%1</daymask><starthour>%2</starthour><startminute>%3</startminute>"
                          "<duration>%4</duration></period>")
        .arg(mask)
        .arg(startMinute / 60)
        .arg(startMinute % 60)
        .arg(duration);
}

QString programme(const QString &periods)
{
    return QStringLiteral("<heatingtimer>") + periods + QStringLiteral("</heatingtimer>");
}

// The minute of the local day at which `ms` falls, read on the clock before the change.
int wallMinuteBefore(qint64 ms, const QTimeZone &zone)
{
    const QTime t = local(ms - 1, zone).time().addMSecs(1);
    return t.hour() * 60 + t.minute();
}

// What the timer must say at one instant; an empty text is not checked.
struct probe {
    qint64 at;
    bool on;
    QString operation;
    QString next;
};
using probes = QVector<probe>;
} // namespace

Q_DECLARE_METATYPE(probes)

class tst_timerZones : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void rules_data();
    void rules();
    void restoredBoostKeepsItsEnd_data();
    void restoredBoostKeepsItsEnd();
    void clockJump_data();
    void clockJump();
    void endShownOnItsMinute();

private:
    timer *makeTimer(const QString &content, const QTimeZone &zone);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<timer> t;
    qint64 now = 0;
    // The clock that does not jump; it follows `now` unless a test moves them apart.
    qint64 steady = 0;
    bool apart = false;
};

void tst_timerZones::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    t.reset();
    apart = false;
}

timer *tst_timerZones::makeTimer(const QString &content, const QTimeZone &zone)
{
    const QString path = dir->filePath(QStringLiteral("heatTimer.xml"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    f.write(content.toUtf8());
    f.close();
    t = std::make_unique<timer>(
        nullptr, QStringLiteral("heatTimer"), path, nullptr, [this, zone]() { return local(now, zone); },
        [this]() { return apart ? steady : now; });
    t->readCtrlFile();
    return t.get();
}

void tst_timerZones::rules_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("content");
    QTest::addColumn<qint64>("boostAt"); // 0: no boost
    QTest::addColumn<probes>("expected");

    for (const char *id : zones) {
        const QTimeZone zone(id);
        QVERIFY2(zone.isValid(), id);
        const change spring = findChange(zone, true);
        const change autumn = findChange(zone, false);
        const qint64 s = spring.at;
        const qint64 a = autumn.at;
        const auto row = [id](const char *rule) -> QTestData & { return QTest::addRow("%s: %s", id, rule); };
        const auto on = [&](qint64 at, qint64 end) {
            return probe { at, true, "Standard timing until " + clock12(end, zone, true),
                "On until " + clockDay(end, at, zone) };
        };
        const auto off = [](qint64 at) { return probe { at, false, QStringLiteral("Off"), QString() }; };

        // 01:30 in London's skipped hour (02:15 in Lord Howe's half hour) happens at
        // the change and runs its full hour from there.
        const int gapStart = wallMinuteBefore(s, zone) + spring.shiftMinutes / 2;
        const qint64 eveningBefore
            = QDateTime(local(s, zone).date().addDays(-1), QTime(23, 0), zone).toMSecsSinceEpoch();
        const qint64 nextDay = QDateTime(local(s, zone).date().addDays(1), QTime(gapStart / 60, gapStart % 60), zone)
                                   .toMSecsSinceEpoch();
        row("start in the skipped hour")
            << QByteArray(id) << programme(period(127, gapStart, 60)) << qint64(0)
            << probes { { eveningBefore, false, "Off", "Off - on at " + clockDay(s, eveningBefore, zone) },
                   { s - 30 * minute, false, "Off", "Off - on at " + clock12(s, zone) }, off(s - 1),
                   on(s, s + 60 * minute), on(s + 59 * minute, s + 60 * minute),
                   { s + 60 * minute, false, "Off", "Off - on at " + clockDay(nextDay, s + 60 * minute, zone) } };

        // Starting an hour before the skipped hour, it still runs two real hours.
        const int beforeGap = wallMinuteBefore(s, zone) - 60;
        row("across the skipped hour") << QByteArray(id) << programme(period(127, beforeGap, 120)) << qint64(0)
                                       << probes { off(s - 60 * minute - 1), on(s - 60 * minute, s + 60 * minute),
                                              on(s + 59 * minute, s + 60 * minute), off(s + 60 * minute) };

        // 01:30 in London's repeated hour happens once, at its first occurrence:
        // an hour from 01:30 summer time to 01:30 winter time, not again after.
        const int repeated = -autumn.shiftMinutes;
        const qint64 first = a - repeated / 2 * minute;
        const int repeatStart = wallMinuteBefore(first, zone);
        row("start in the repeated hour")
            << QByteArray(id) << programme(period(127, repeatStart, 60)) << qint64(0)
            << probes { { first - 30 * minute, false, "Off", "Off - on at " + clock12(first, zone) }, off(first - 1),
                   on(first, first + 60 * minute), on(first + 59 * minute, first + 60 * minute),
                   off(first + 60 * minute), off(first + 90 * minute) };

        // Two real hours from an hour before the repeated hour begins.
        const qint64 earlier = a - (repeated + 60) * minute;
        row("across the repeated hour") << QByteArray(id)
                                        << programme(period(127, wallMinuteBefore(earlier, zone), 120)) << qint64(0)
                                        << probes { on(earlier, earlier + 120 * minute),
                                               on(earlier + 119 * minute, earlier + 120 * minute),
                                               off(earlier + 120 * minute) };

        // A Boost lasts its hour of real time through either change.
        for (const qint64 at : { s, a }) {
            const qint64 press = at - 2 * minute;
            const qint64 end = press + 60 * minute;
            const QString until = "Boost until " + clock12(end, zone, true);
            row(at == s ? "boost through the spring change" : "boost through the autumn change")
                << QByteArray(id) << programme(QString()) << press
                << probes { { press, true, until, "On until " + clock12(end, zone) },
                       { at + minute, true, until, "On until " + clock12(end, zone) },
                       { end - 1, true, until, QString() }, { end, false, "Off", "Off" } };
        }

        // Midnight, on an ordinary Monday: a period runs on into Tuesday and
        // belongs to Monday alone; a Boost lasts its hour past midnight.
        const auto monday = [&](int day, int hour, int min) {
            return QDateTime(QDate(2027, 12, 13).addDays(day), QTime(hour, min), zone).toMSecsSinceEpoch();
        };
        row("period across midnight")
            << QByteArray(id) << programme(period(timePeriod::Monday, 22 * 60, 180)) << qint64(0)
            << probes { { monday(0, 21, 59), false, "Off", "Off - on at 10:00pm" },
                   { monday(0, 22, 0), true, "Standard timing until  1:00am", "On until 1:00am Tue" },
                   { monday(1, 0, 59), true, "Standard timing until  1:00am", "On until 1:00am" },
                   { monday(1, 1, 0), false, "Off", "Off - on at 10:00pm Mon" },
                   { monday(0, 0, 30), false, "Off", "Off - on at 10:00pm" } };
        row("boost across midnight") << QByteArray(id) << programme(QString()) << monday(0, 23, 40)
                                     << probes { { monday(0, 23, 40), true, "Boost until 12:40am",
                                                     "On until 12:40am Tue" },
                                            { monday(1, 0, 39), true, "Boost until 12:40am", "On until 12:40am" },
                                            { monday(1, 0, 40), false, "Off", "Off" } };
    }
}

void tst_timerZones::rules()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, content);
    QFETCH(qint64, boostAt);
    QFETCH(probes, expected);

    QVERIFY(makeTimer(content, QTimeZone(zone)));
    if (boostAt != 0) {
        now = boostAt;
        t->boost();
    }
    for (const probe &p : expected) {
        now = p.at;
        const QByteArray where = local(p.at, QTimeZone(zone)).toString(Qt::ISODate).toLatin1();
        QVERIFY2(t->isOn() == p.on, where.constData());
        QCOMPARE(t->operationText(), p.operation);
        if (!p.next.isEmpty())
            QCOMPARE(t->nextSwitchText(), p.next);
    }
}

void tst_timerZones::restoredBoostKeepsItsEnd_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("press");
    for (const char *id : zones) {
        const QTimeZone zone(id);
        QTest::addRow("%s: spring", id) << QByteArray(id) << findChange(zone, true).at - 2 * minute;
        QTest::addRow("%s: autumn", id) << QByteArray(id) << findChange(zone, false).at - 2 * minute;
    }
}

// Saved before the change and restored after it, a Boost ends when it would have.
void tst_timerZones::restoredBoostKeepsItsEnd()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, press);
    QVERIFY(makeTimer(programme(QString()), QTimeZone(zone)));
    now = press;
    t->boost();
    t->boost(); // two hours
    const QJsonObject held = t->heldState();
    const QString text = t->operationText();

    QVERIFY(makeTimer(programme(QString()), QTimeZone(zone)));
    now = press + 10 * minute;
    QCOMPARE(t->restoreHeldState(held).size(), 1);
    QVERIFY(t->isOn());
    QCOMPARE(t->operationText(), text);
    now = press + 120 * minute - 1;
    QVERIFY(t->isOn());
    now = press + 120 * minute;
    QVERIFY(!t->isOn());
}

void tst_timerZones::clockJump_data()
{
    QTest::addColumn<int>("jumpMinutes");
    QTest::newRow("NTP sets a slow clock 3 h ahead") << 180;
    QTest::newRow("set back by hand 55 min") << -55;
    QTest::newRow("a day ahead") << 1440;
    QTest::newRow("a day back") << -1440;
}

// The wall clock jumps while a Boost runs: the Boost keeps its real hour, the
// programme follows the new time at once, and the answer changes only where
// one of them really switches.
void tst_timerZones::clockJump()
{
    QFETCH(int, jumpMinutes);
    const QTimeZone zone("Europe/London");
    // 10:00 to 10:30 every day, on a Monday in January.
    QVERIFY(makeTimer(programme(period(127, 10 * 60, 30)), zone));
    const qint64 start = QDateTime(QDate(2027, 1, 11), QTime(9, 0), zone).toMSecsSinceEpoch();
    apart = true;
    steady = 0;
    now = start;
    t->boost();
    QCOMPARE(t->operationText(), QStringLiteral("Boost until 10:00am"));

    // One answer a second for two hours; the wall clock jumps after 20 minutes.
    const qint64 jumpAt = 20 * minute;
    for (qint64 second = 0; second <= 120 * minute; second += 1000) {
        steady = second;
        now = start + second + (second >= jumpAt ? jumpMinutes * minute : 0);
        const bool on = t->isOn();
        const bool boosted = second < 60 * minute;
        const int wall = local(now, zone).time().hour() * 60 + local(now, zone).time().minute();
        const bool programmeOn = wall >= 10 * 60 && wall < 10 * 60 + 30;
        QVERIFY2(on == (boosted || programmeOn), qPrintable(local(now, zone).toString(Qt::ISODate)));
        if (second == jumpAt)
            QCOMPARE(t->operationText(), "Boost until " + clock12(now + 40 * minute, zone, true));
    }
}

// The two clocks are read a moment apart: an end on the minute still shows that minute.
void tst_timerZones::endShownOnItsMinute()
{
    const QTimeZone zone("Europe/London");
    QVERIFY(makeTimer(programme(QString()), zone));
    apart = true;
    const qint64 nine = QDateTime(QDate(2027, 1, 11), QTime(9, 0), zone).toMSecsSinceEpoch();
    steady = 5000;
    now = nine;
    t->boost();
    for (const qint64 lag : { -2, -1, 0, 1, 2 }) {
        steady = 5000 + 30 * minute;
        now = nine + 30 * minute + lag;
        QCOMPARE(t->operationText(), QStringLiteral("Boost until 10:00am"));
        QCOMPARE(t->nextSwitchText(), QStringLiteral("On until 10:00am"));
    }
}

QTEST_GUILESS_MAIN(tst_timerZones)
#include "tst_timerZones.moc"
