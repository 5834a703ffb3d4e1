/*
 * Checks a single heating period: when it is on, how its end and its description are written, and
 * how it is read from XML. Its start and duration are in minutes and its days are a mask with
 * Monday as bit 1 and Sunday as bit 64. Each test takes its rows from the matching _data function
 * and builds the period with the shared fixture or from XML text. Valid XML is also written out
 * and read again, while invalid XML must yield a period that is off at each time sampled through
 * the week.
 */
#include <QDateTime>
#include <QDomDocument>
#include <QTest>
#include <QXmlStreamWriter>

#include "programmeFixture.h"
#include "timePeriod.h"

namespace
{
using programmeFixture::at;
using programmeFixture::make;

// The document belongs to the caller, so the tree stays alive while the returned element is in
// use. The second argument turns namespace processing on.
QDomElement parse(QDomDocument &doc, const QString &xml)
{
    doc.setContent(xml, true);
    return doc.documentElement();
}
} // namespace

// Each table-driven test runs once per row of the function with the same name and _data, so a new
// case needs just a new row.
class tst_timePeriod : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void isOn_data();
    void isOn();
    void offTime_data();
    void offTime();
    void description_data();
    void description();
    void readXML_data();
    void readXML();
};

void tst_timePeriod::isOn_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("on");

    // The start minute counts and the end minute does not: 6:30 + 90 minutes is on from 6:30:00 to
    // 7:59:59. Seconds are given in some rows to pin both edges.
    QTest::newRow("06:30+90 at start") << 127 << 6 << 30 << 90 << at(0, 6, 30) << true;
    QTest::newRow("06:30+90 just before") << 127 << 6 << 30 << 90 << at(0, 6, 29, 59) << false;
    QTest::newRow("06:30+90 last minute") << 127 << 6 << 30 << 90 << at(0, 7, 59, 59) << true;
    QTest::newRow("06:30+90 end minute is off") << 127 << 6 << 30 << 90 << at(0, 8, 0) << false;
    // A period runs on past midnight and belongs to the day it starts on.
    QTest::newRow("Monday 23:00+120 at 23:59") << 1 << 23 << 0 << 120 << at(0, 23, 59) << true;
    // 1380 + 120 = 1500, which leaves 60 minutes for the next day. The mask holds Monday alone, so
    // Tuesday's part has to be found through the day before.
    QTest::newRow("Monday 23:00+120 on at midnight") << 1 << 23 << 0 << 120 << at(1, 0, 0) << true;
    QTest::newRow("Monday 23:00+120 Tuesday 00:59") << 1 << 23 << 0 << 120 << at(1, 0, 59, 59) << true;
    QTest::newRow("Monday 23:00+120 Tuesday 01:00 off") << 1 << 23 << 0 << 120 << at(1, 1, 0) << false;
    // At 0:30 on Monday the day before is Sunday, which is not in the mask; testing today's bit
    // for the early hours would wrongly give on.
    QTest::newRow("Monday 23:00+120 not from Sunday") << 1 << 23 << 0 << 120 << at(0, 0, 30) << false;
    // Day 7 is the Monday after, so this row crosses the end of the week, where the day before bit
    // 1 is bit 64.
    QTest::newRow("Sunday 23:00+120 into Monday") << 64 << 23 << 0 << 120 << at(7, 0, 30) << true;
    // Mask 4 is Wednesday and day 3 is Thursday: 1440 minutes from noon last until noon, and the
    // next row shows that minute as off.
    QTest::newRow("a whole day from 12:00") << 4 << 12 << 0 << 1440 << at(3, 11, 59, 59) << true;
    QTest::newRow("a whole day ends after it") << 4 << 12 << 0 << 1440 << at(3, 12, 0) << false;
    QTest::newRow("duration 0 never on") << 127 << 6 << 30 << 0 << at(0, 6, 30) << false;
    QTest::newRow("mask 0 never on") << 0 << 6 << 30 << 90 << at(0, 7, 0) << false;
    QTest::newRow("Monday mask on Tuesday") << 1 << 6 << 30 << 90 << at(1, 7, 0) << false;
    QTest::newRow("Sunday mask on Sunday") << 64 << 6 << 30 << 90 << at(6, 7, 0) << true;
    QTest::newRow("Saturday mask on Sunday") << 32 << 6 << 30 << 90 << at(6, 7, 0) << false;
    // 31 is 1 + 2 + 4 + 8 + 16, Monday to Friday; Saturday is 32.
    QTest::newRow("weekdays on Friday") << 31 << 6 << 30 << 90 << at(4, 7, 0) << true;
    QTest::newRow("weekdays on Saturday") << 31 << 6 << 30 << 90 << at(5, 7, 0) << false;
    QTest::newRow("hour 25 never on") << 127 << 25 << 0 << 600 << at(0, 23, 59) << false;
    QTest::newRow("whole day from midnight") << 127 << 0 << 0 << 1440 << at(0, 0, 0) << true;
}

void tst_timePeriod::isOn()
{
    QFETCH(int, mask);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, duration);
    QFETCH(QDateTime, now);
    QFETCH(bool, on);
    QCOMPARE(make(mask, hour, minute, duration).isOn(now), on);
}

void tst_timePeriod::offTime_data()
{
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QString>("text");
    // The twelve-hour text is padded with a space to seven characters, so a one-digit hour lines
    // up with a two-digit one.
    QTest::addColumn<QString>("text24"); // the screen's 24-hour clock

    QTest::newRow("17:45") << 17 << 0 << 45 << " 5:45pm" << "17:45";
    QTest::newRow("09:05") << 9 << 0 << 5 << " 9:05am" << "09:05";
    QTest::newRow("08:00") << 6 << 30 << 90 << " 8:00am" << "08:00";
    QTest::newRow("11:59") << 11 << 0 << 59 << "11:59am" << "11:59";
    // Noon is 12:00pm and midnight 12:00am, so hour 12 must not become 0 and hour 0 must not be
    // shown as 0.
    QTest::newRow("noon") << 11 << 0 << 60 << "12:00pm" << "12:00";
    QTest::newRow("12:30") << 12 << 0 << 30 << "12:30pm" << "12:30";
    // 620 + 120 = 740 minutes, which is 12:20: the change from am to pm falls within the period.
    QTest::newRow("10:20 + 120") << 10 << 20 << 120 << "12:20pm" << "12:20";
    QTest::newRow("13:40") << 12 << 40 << 60 << " 1:40pm" << "13:40";
    QTest::newRow("23:59") << 23 << 0 << 59 << "11:59pm" << "23:59";
    QTest::newRow("midnight") << 23 << 0 << 60 << "12:00am" << "00:00";
    // 1380 + 120 = 1500 and 1500 - 1440 = 60, so the text shows 1:00am and says nothing of the
    // next day.
    QTest::newRow("past midnight") << 23 << 0 << 120 << " 1:00am" << "01:00";
    QTest::newRow("00:30") << 0 << 0 << 30 << "12:30am" << "00:30";
    QTest::newRow("01:00") << 0 << 0 << 60 << " 1:00am" << "01:00";
}

void tst_timePeriod::offTime()
{
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, duration);
    QFETCH(QString, text);
    QFETCH(QString, text24);
    const timePeriod p = make(127, hour, minute, duration);
    QCOMPARE(p.offTime(), text);
    // The screen's 24-hour form: two digits always, so padding changes nothing.
    const int end = p.endOfDay() % timePeriod::minutesPerDay;
    // The end may lie beyond the day's length, so it is reduced by the remainder first; 23:00 + 60
    // gives 1440 and so 00:00.
    QCOMPARE(timePeriod::clockText(end, true, clockStyle::twentyFourHour), text24);
    QCOMPARE(timePeriod::clockText(end, false, clockStyle::twentyFourHour), text24);
}

void tst_timePeriod::description_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("text");

    QTest::newRow("weekdays") << 31 << 6 << 30 << "Morning - On Mo Tu We Th Fr From 6:30 for 90 minutes";
    // Hour and minute are printed as plain numbers, so 06:05 reads "6:5". The log line for an
    // impossible period uses the same form.
    QTest::newRow("no leading zeros") << 64 << 6 << 5 << "Morning - On Su From 6:5 for 90 minutes";
    // An empty mask leaves no day names, and also no doubled space between "On" and "From".
    QTest::newRow("no days") << 0 << 0 << 0 << "Morning - On From 0:0 for 90 minutes";
    QTest::newRow("every day") << 127 << 17 << 0 << "Morning - On Mo Tu We Th Fr Sa Su From 17:0 for 90 minutes";
}

void tst_timePeriod::description()
{
    QFETCH(int, mask);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, text);
    // Duration is fixed at 90 because the rows vary just the mask and the start.
    timePeriod p = make(mask, hour, minute, 90);
    p.title = QStringLiteral("Morning");
    QCOMPARE(p.description(), text);
}

void tst_timePeriod::readXML_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QString>("title");

    QTest::newRow("all fields") << "<period><title>Morning</title><daymask>31</daymask><starthour>6</starthour>"
                                   "<startminute>30</startminute><duration>90</duration></period>"
                                << true << 31 << 6 << 30 << 90 << "Morning";
    // Element names match whatever their case, the root included.
    QTest::newRow("mixed case") << "<Period><Title>Eve</Title><DayMask>64</DayMask><StartHour>17</StartHour>"
                                   "<STARTMINUTE>5</STARTMINUTE><Duration>240</Duration></Period>"
                                << true << 64 << 17 << 5 << 240 << "Eve";
    // An empty element is valid: every day, from 0:00, for 0 minutes. With that duration it is
    // still never on.
    QTest::newRow("defaults") << "<period/>" << true << 127 << 0 << 0 << 0 << "No title";
    // Unknown elements are skipped, and a repeated one overwrites the value read before it.
    QTest::newRow("other names ignored, last wins")
        << "<period><colour>red</colour><duration>10</duration><duration>20</duration></period>" << true << 127 << 0
        << 0 << 20 << "No title";
    // Text that is no number leaves 0 and does not make the period invalid, unlike a number out of
    // range.
    QTest::newRow("text for a number") << "<period><starthour>six</starthour><duration>lots</duration></period>" << true
                                       << 127 << 0 << 0 << 0 << "No title";
    // An impossible value is kept as read so that it can be shown, but the duration is forced to
    // 0. That zero is what keeps the period from ever being on.
    QTest::newRow("hour 25") << "<period><starthour>25</starthour><duration>60</duration></period>" << false << 127
                             << 25 << 0 << 0 << "No title";
    QTest::newRow("minute 99") << "<period><starthour>6</starthour><startminute>99</startminute>"
                                  "<duration>60</duration></period>"
                               << false << 127 << 6 << 99 << 0 << "No title";
    QTest::newRow("negative duration") << "<period><starthour>6</starthour><duration>-30</duration></period>" << false
                                       << 127 << 6 << 0 << 0 << "No title";
    // 1440 minutes is the longest duration accepted; the next row is one minute more and is
    // refused.
    QTest::newRow("a whole day") << "<period><starthour>6</starthour><duration>1440</duration></period>" << true << 127
                                 << 6 << 0 << 1440 << "No title";
    QTest::newRow("longer than a day") << "<period><starthour>6</starthour><duration>1441</duration></period>" << false
                                       << 127 << 6 << 0 << 0 << "No title";
    // 65596 is 65536 + 60, so cut to sixteen bits it would pass as a plausible 60. The range has
    // to be checked before the value is narrowed.
    QTest::newRow("huge duration") << "<period><starthour>6</starthour><duration>65596</duration></period>" << false
                                   << 127 << 6 << 0 << 0 << "No title";
    QTest::newRow("mask 255 is every day") << "<period><daymask>255</daymask><duration>60</duration></period>" << true
                                           << 127 << 0 << 0 << 60 << "No title";
    // 200 is 128 + 64 + 8. The bit above Sunday is dropped and 72, Thursday and Sunday, remains; a
    // stray bit does not make the period invalid.
    QTest::newRow("mask 200 keeps its day bits")
        << "<period><daymask>200</daymask><duration>60</duration></period>" << true << 72 << 0 << 0 << 60 << "No title";
    // -1 has all its bits set, so masking with 127 gives every day.
    QTest::newRow("negative mask") << "<period><daymask>-1</daymask><duration>60</duration></period>" << true << 127
                                   << 0 << 0 << 60 << "No title";
    // Reading must undo the escapes, and the write-back in the test must put them in again, or the
    // title would break the XML.
    QTest::newRow("title with markup") << "<period><title>Bed &amp; &lt;bath&gt; \"x\"</title><duration>5</duration>"
                                          "</period>"
                                       << true << 127 << 0 << 0 << 5 << "Bed & <bath> \"x\"";
    // A mask of 0 is accepted and stays 0. It must not fall back to the default of 127, which is
    // for a missing element.
    QTest::newRow("mask 0") << "<period><daymask>0</daymask><duration>60</duration></period>" << true << 0 << 0 << 0
                            << 60 << "No title";
}

void tst_timePeriod::readXML()
{
    QFETCH(QString, xml);
    QFETCH(bool, valid);
    QFETCH(int, mask);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, duration);
    QFETCH(QString, title);

    QDomDocument doc;
    timePeriod p;
    // The return value tells whether the values are possible; the fields are compared in both
    // cases, since a refused period still carries what was read.
    QCOMPARE(p.readXML(parse(doc, xml)), valid);
    // The fields are narrower than int, and QCOMPARE wants the same type on both sides.
    QCOMPARE(int(p.day), mask);
    QCOMPARE(int(p.startHour), hour);
    QCOMPARE(int(p.startMinute), minute);
    QCOMPARE(int(p.duration), duration);
    QCOMPARE(p.title, title);
    if (valid) {
        // What is written back reads as the same period.
        QDomDocument again;
        timePeriod back;
        QString written;
        QXmlStreamWriter writer(&written);
        p.writeXML(writer);
        // Comparing the periods and not the text leaves the writer free in its layout and element
        // case.
        QVERIFY(back.readXML(parse(again, written)));
        QCOMPARE(back, p);
    } else {
        // Never on, whatever the day or minute.
        for (int day = 0; day < 7; ++day) {
            // Seven days at ten-minute steps make 7 * 144 = 1008 instants, enough to catch a
            // period that wraps to another hour or day.
            for (int m = 0; m < 1440; m += 10)
                QVERIFY(!p.isOn(at(day, m / 60, m % 60)));
        }
    }
}

// Runs with a core application but no window system.
QTEST_GUILESS_MAIN(tst_timePeriod)
#include "tst_timePeriod.moc"
