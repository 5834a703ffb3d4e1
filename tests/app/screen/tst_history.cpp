/*
 * Checks the seven-day history from the ring buffer up to the page that draws it. Samples go from
 * a datastore through the recorder into the ring, from there to a journal and a ring file on disk,
 * and come back through a restore; the page then draws the ring as a chart, or the boiler counters
 * as bars. Time is mostly a plain variable that the recorders read through a lambda, so days pass
 * without waiting. The disk tests use a temporary folder and a second recorder on the same path to
 * stand for a restart. The page tests show the widget first, because the chart is not built before
 * that.
 */
#include <QAreaSeries>
#include <QChartView>
#include <QFileInfo>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>
#include <memory>

#include "boilerBars.h"
#include "boilerCounterRecorder.h"
#include "captureDebugClient.h"
#include "datastore.h"
#include "debugComponent.h"
#include "historyPage.h"
#include "historyRecorder.h"
#include "historyRing.h"
#include "safeFile.h"
#include "touchScreen.h"

namespace
{

// The minute number serves as both time and flow, so a sample read back from a ring tells which
// one it was: at(12) has the time 720000 ms and a flow of 12.
historySample at(qint64 minute, bool boiler = false)
{
    historySample s;
    s.time = minute * 60000;
    s.flow = float(minute);
    s.boiler = boiler;
    return s;
}

} // namespace

namespace
{

// Ninety minutes of samples with the boiler and pump on, the controller off
// for 13 hours, then ninety minutes more: the ring and the clock after it.
struct offOvernight {
    // The clock lambda captures this, so a test that changes `now` later also moves the recorder's
    // clock. The samples run from 08:00 to 09:29 and from 22:30 to 23:59, all on 4 January, 180 in
    // total.
    offOvernight() : recorder(&store, dir.filePath(QStringLiteral("h")), nullptr, [this] { return now; })
    {
        // Room air and pressure are left out of the store on purpose of the readings checked
        // later: with no value they appear as "-" in the text under the chart.
        store.store(QStringLiteral("flowtemperature"), 65.0);
        store.store(QStringLiteral("returntemperature"), 50.0);
        store.store(QStringLiteral("card1Power2Control"), true);
        store.store(QStringLiteral("card1Power1Control"), true);
        for (int i = 0; i < 90; ++i, now += 60000)
            recorder.sample();
        // The loop has already moved the clock one minute past its last sample, so stepping back
        // gives the time of that sample, 09:29. The gap is counted from 09:30 and ends at 22:30.
        offFrom = now - 60000;
        now += 13 * 3600 * 1000;
        backAt = now;
        for (int i = 0; i < 90; ++i, now += 60000)
            recorder.sample();
        // Ends on the last sample, 23:59, rather than a minute later. At midnight the date would
        // be 5 January, and the day picker's "Today" would hold no samples.
        now -= 60000;
    }

    QTemporaryDir dir;
    datastore store;
    qint64 now = QDateTime(QDate(2027, 1, 4), QTime(8, 0)).toMSecsSinceEpoch();
    qint64 offFrom = 0;
    qint64 backAt = 0;
    // Declared last because members are built in this order: its constructor takes the address of
    // the store and a path in the folder, and its clock reads `now`. It is also destroyed first,
    // while those still exist.
    historyRecorder recorder;
};

// Gives null until the chart has been built, so the page has to be shown before this is called.
QtCharts::QChartView *chartOf(historyPage &page)
{
    return page.findChild<QtCharts::QChartView *>(QStringLiteral("historyChart"));
}

// Every line piece the chart draws with `colour`.
QList<QtCharts::QLineSeries *> piecesIn(QtCharts::QChartView *view, const QColor &colour)
{
    // One quantity can be split over several series, since a gap in the samples breaks its line.
    // The pen colour is what ties the pieces together, as a later piece may have no name. Area
    // series fail the cast and are left out.
    QList<QtCharts::QLineSeries *> pieces;
    for (QtCharts::QAbstractSeries *s : view->chart()->series()) {
        auto *line = qobject_cast<QtCharts::QLineSeries *>(s);
        if (line && line->pen().color() == colour)
            pieces.append(line);
    }
    return pieces;
}

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
// give 1, and white on black gives 1.05 / 0.05 = 21.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// CIE76 colour difference in L*a*b* (D65).
double deltaE(const QColor &a, const QColor &b)
{
    // Linearises the sRGB channels, turns them into XYZ relative to the D65 white point, then into
    // L*, a* and b*. White comes out near 100, 0, 0 and black at 0, 0, 0, so those two differ by
    // about 100. The linear branch of `f` takes over near zero, where the cube root is too steep.
    auto lab = [](const QColor &c) {
        auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        const double r = lin(c.redF()), g = lin(c.greenF()), bl = lin(c.blueF());
        const double x = (0.4124 * r + 0.3576 * g + 0.1805 * bl) / 0.95047;
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
        const double z = (0.0193 * r + 0.1192 * g + 0.9505 * bl) / 1.08883;
        auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
        return std::array<double, 3> { 116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z)) };
    };
    const auto p = lab(a);
    const auto q = lab(b);
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

} // namespace

// A slot ending in _data fills the table for the test of the same name, which then runs once per
// row. The tests share no members: each one that needs a store, folder or clock makes its own, so
// they can be run singly or in another order.
class tst_history : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ringKeepsTheNewest_data();
    void ringKeepsTheNewest();
    void firstFrom();
    void ringKeepsWholeSeconds();
    void imageRoundTrip();
    void damagedImages_data();
    void damagedImages();
    void recorderSamplesTheStoreAndSurvivesRestart();
    void recorderIgnoresAClockSetBack();
    void theJournalKeepsAllButTheLastMinutes();
    void aDayOfJournalIsFoldedIntoTheRing();
    void aTornJournalRecordIsDropped();
    void chartBuiltOnlyWhenShown();
    void chartModuleMissing();
    void boilerBarsShowTheDaysAndTheirTotals();
    void aGapIsDrawnAsAGap_data();
    void aGapIsDrawnAsAGap();
    void theAxisEndsAtNow();
    void timesFollowTheClock_data();
    void timesFollowTheClock();
    void dayPicker();
    void aTapReadsTheChart();
    void seriesColoursAndNames();
};

void tst_history::ringKeepsTheNewest_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("appended");
    QTest::newRow("empty") << 5 << 0;
    QTest::newRow("part full") << 5 << 3;
    QTest::newRow("exactly full") << 5 << 5;
    QTest::newRow("wrapped") << 5 << 13;
    QTest::newRow("seven days and more") << historyRing::sevenDays << historyRing::sevenDays + 61;
}

void tst_history::ringKeepsTheNewest()
{
    QFETCH(int, capacity);
    QFETCH(int, appended);
    historyRing ring(capacity);
    for (int i = 0; i < appended; ++i)
        ring.append(at(i));
    QCOMPARE(ring.size(), qMin(capacity, appended));
    // Whatever did not fit was dropped from the front, so the first kept sample has this minute.
    // With 13 appended to a ring of 5 it is 13 - 5 = 8, and indexes 0 to 4 hold minutes 8 to 12.
    // When nothing was appended the loop below does not run.
    const int oldest = appended - ring.size();
    for (int i = 0; i < ring.size(); ++i)
        QCOMPARE(ring.at(i).time, qint64(oldest + i) * 60000);
}

void tst_history::firstFrom()
{
    historyRing ring(10);
    for (int i = 0; i < 25; ++i)
        ring.append(at(i));
    // 25 samples in a ring of 10 leave minutes 15 to 24. The result is the index of the first
    // sample at or after the given time: minute 17 is at index 2, a millisecond earlier still
    // finds it, and a millisecond later moves on to index 3. A time beyond the last sample gives
    // 10, the size, which is not a valid index.
    QCOMPARE(ring.firstFrom(0), 0);
    QCOMPARE(ring.firstFrom(17 * 60000), 2);
    QCOMPARE(ring.firstFrom(17 * 60000 - 1), 2);
    QCOMPARE(ring.firstFrom(17 * 60000 + 1), 3);
    QCOMPARE(ring.firstFrom(99 * 60000), 10);
}

// A slot keeps its time to the second, which is what a minute's sample needs.
void tst_history::ringKeepsWholeSeconds()
{
    historyRing ring(3);
    historySample s = at(0);
    // The 999 ms are cut off, not rounded up, so the slot reads back as 1700000000000. A search
    // from one millisecond after that therefore passes the sample and returns 1, the size of the
    // ring.
    s.time = 1700000000999;
    s.pressure = 1.25f;
    s.pump = true;
    ring.append(s);
    QCOMPARE(ring.at(0).time, qint64(1700000000000));
    QCOMPARE(ring.at(0).pressure, 1.25f);
    QVERIFY(ring.at(0).pump);
    QVERIFY(!ring.at(0).boiler);
    QCOMPARE(ring.firstFrom(1700000000000), 0);
    QCOMPARE(ring.firstFrom(1700000000001), 1);
}

void tst_history::imageRoundTrip()
{
    historyRing ring(100);
    // More samples than the ring holds, so that it has wrapped before it is written: minutes 50 to
    // 149 remain, and the image must bring them back in time order, not in the order of the slots.
    for (int i = 0; i < 150; ++i) {
        historySample s = at(i, i % 3 == 0);
        s.ret = 40.5f;
        s.air = std::nanf("");
        s.pressure = 1.25f;
        s.pump = true;
        ring.append(s);
    }
    historyRing back(100);
    QString error;
    QVERIFY2(back.deserialise(ring.serialise(), &error), qPrintable(error));
    QCOMPARE(back.size(), 100);
    for (int i = 0; i < back.size(); ++i) {
        QCOMPARE(back.at(i).time, ring.at(i).time);
        QCOMPARE(back.at(i).flow, ring.at(i).flow);
        QCOMPARE(back.at(i).ret, 40.5f);
        // NaN stands for a missing reading and is unequal to itself, so QCOMPARE on the two values
        // would not do here.
        QVERIFY(std::isnan(back.at(i).air));
        QCOMPARE(back.at(i).boiler, ring.at(i).boiler);
        QCOMPARE(back.at(i).pump, true);
    }
}

void tst_history::damagedImages_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("reason");
    historyRing ring(10);
    for (int i = 0; i < 10; ++i)
        ring.append(at(i));
    const QByteArray good = ring.serialise();
    QByteArray flipped = good;
    // Changes the content but not the length, so the image still looks like a history file and it
    // takes the checksum to reject it. The truncated image below is turned down earlier, with
    // another reason.
    flipped[flipped.size() - 3] = char(flipped.at(flipped.size() - 3) ^ 0x40);
    QTest::newRow("empty") << QByteArray() << "not a history file";
    QTest::newRow("text") << QByteArray("hello, world") << "not a history file";
    QTest::newRow("truncated") << good.left(good.size() - 7) << "not a history file";
    QTest::newRow("one bit flipped") << flipped << "checksum does not match";
    QByteArray otherVersion = good;
    // The checksum is left as it was, yet the expected reason names the version: an image of
    // another version must be reported as such and not as a damaged one.
    otherVersion[7] = 9;
    QTest::newRow("other version") << otherVersion << "version 9 is not known";
}

void tst_history::damagedImages()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, reason);
    historyRing ring(10);
    // A sample put in beforehand shows that a failed read changes nothing: the ring must still
    // hold minute 500 alone, neither emptied nor partly filled.
    ring.append(at(500));
    QString error;
    QVERIFY(!ring.deserialise(image, &error));
    QCOMPARE(error, reason);
    QCOMPARE(ring.size(), 1);
    QCOMPARE(ring.at(0).time, qint64(500) * 60000);
}

void tst_history::recorderSamplesTheStoreAndSurvivesRestart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.bin"));
    // The first two recorders below read this variable by reference, so adding 60000 takes them a
    // minute further without any waiting.
    qint64 now = 1700000000000;
    {
        datastore store;
        historyRecorder recorder(&store, path, nullptr, [&now] { return now; });
        store.store(QStringLiteral("flowtemperature"), 61.5);
        // Text that is no number has to come out as NaN, just like the room air, which is never
        // stored at all. Neither may turn into 0, which would pass for a real temperature.
        store.store(QStringLiteral("returntemperature"), QStringLiteral("broken"));
        store.store(QStringLiteral("card1Pressure1"), 1.4);
        // This key is recorded as the boiler and card1Power1Control as the pump. The second sample
        // swaps the two values, so mixing up the keys or the flags in the file would show.
        store.store(QStringLiteral("card1Power2Control"), true);
        recorder.sample();
        now += 60000;
        store.store(QStringLiteral("card1Power2Control"), false);
        store.store(QStringLiteral("card1Power1Control"), true);
        recorder.sample();
        QVERIFY(recorder.save());
    }
    datastore store;
    captureDebugClient log;
    historyRecorder recorder(&store, path, nullptr, [&now] { return now; });
    // Registered before restore(), since the messages checked below are written during that call.
    recorder.debug()->registerWithClient(&log);
    recorder.restore();
    QCOMPARE(recorder.ring().size(), 2);
    const historySample first = recorder.ring().at(0);
    QCOMPARE(first.time, qint64(1700000000000));
    QCOMPARE(first.flow, 61.5f);
    QVERIFY(std::isnan(first.ret));
    QVERIFY(std::isnan(first.air));
    QCOMPARE(first.pressure, 1.4f);
    QVERIFY(first.boiler && !first.pump);
    QVERIFY(!recorder.ring().at(1).boiler && recorder.ring().at(1).pump);
    QVERIFY(log.contains(QStringLiteral("Restored 2 minutes of history")));

    // A damaged ring file is logged and ignored; the journal's minutes still count.
    QVERIFY(recorder.compact());
    // compact() has moved both minutes into the ring's file and emptied the journal. With that
    // file overwritten there is nothing left to restore, hence the size of 0 below.
    QVERIFY(safeFile::write(path, "garbage"));
    historyRecorder fresh(&store, path);
    fresh.debug()->registerWithClient(&log);
    fresh.restore();
    QCOMPARE(fresh.ring().size(), 0);
    QVERIFY(log.contains(QStringLiteral("Saved history %1 ignored: not a history file").arg(path)));
}

// Between two daily rewrites of the ring's file the minutes go to the journal
// every ten minutes: a power cut loses at most those since the last append.
void tst_history::theJournalKeepsAllButTheLastMinutes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.bin"));
    datastore store;
    qint64 now = 1700000000000;
    {
        historyRecorder recorder(&store, path, nullptr, [&now] { return now; });
        for (int i = 0; i < 25; ++i, now += 60000)
            recorder.sample();
        // Minutes 0 to 20 have reached the journal; 21 to 24 are still in memory alone and are
        // lost with the recorder, because save() is not called before it goes out of scope. A
        // record takes 23 bytes, so the file has 21 * 23 = 483.
        QCOMPARE(recorder.journalled(), 21);
        QCOMPARE(QFileInfo(recorder.journalPath()).size(), qint64(21 * 23));
    }
    // The ring's file is not written until the journal is folded into it, so the 21 samples
    // restored below come from the journal alone.
    QVERIFY(!QFile::exists(path));
    historyRecorder after(&store, path, nullptr, [&now] { return now; });
    after.restore();
    QCOMPARE(after.ring().size(), 21);
    QCOMPARE(after.ring().at(20).time, qint64(1700000000000 + 20 * 60000));
}

// Once the journal holds a day, the ring goes to its file and the journal is
// emptied; a cut between the two leaves samples in both, taken once.
void tst_history::aDayOfJournalIsFoldedIntoTheRing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.bin"));
    datastore store;
    qint64 now = 1700000000000;
    historyRecorder recorder(&store, path, nullptr, [&now] { return now; });
    // Runs 35 minutes past the limit, so the fold has taken place and the journal has begun to
    // fill again. Both files then have something to contribute to the restore.
    for (int i = 0; i < historyRecorder::compactAfter + 35; ++i, now += 60000)
        recorder.sample();
    QVERIFY(QFile::exists(path));
    QVERIFY(recorder.journalled() < historyRecorder::compactAfter);
    // Brings the journal up to the last minute. The ring written next holds those same minutes
    // too, which makes the overlap that restore() has to sort out.
    QVERIFY(recorder.save());
    // The cut: the ring written again, the journal not emptied.
    QVERIFY(safeFile::write(path, recorder.ring().serialise()));
    historyRecorder after(&store, path, nullptr, [&now] { return now; });
    after.restore();
    // Equal sizes show that no sample was lost or taken twice. The steps of exactly one minute
    // below also rule out a duplicate that hides a missing sample.
    QCOMPARE(after.ring().size(), recorder.ring().size());
    for (int i = 1; i < after.ring().size(); ++i)
        QCOMPARE(after.ring().at(i).time - after.ring().at(i - 1).time, qint64(60000));
}

// A record cut short by a power cut ends the journal; the rest is taken.
void tst_history::aTornJournalRecordIsDropped()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.bin"));
    datastore store;
    captureDebugClient log;
    qint64 now = 1700000000000;
    historyRecorder recorder(&store, path, nullptr, [&now] { return now; });
    for (int i = 0; i < 3; ++i, now += 60000)
        recorder.sample();
    QVERIFY(recorder.save());
    QFile journal(recorder.journalPath());
    QVERIFY(journal.open(QIODevice::Append));
    // Seven bytes where a record needs 23. The three whole records before them take 3 * 23 = 69
    // bytes, which is the offset the log message must name.
    journal.write("\x65\x4f\x1a\x00\x42\x20\x00", 7);
    journal.close();
    historyRecorder after(&store, path, nullptr, [&now] { return now; });
    after.debug()->registerWithClient(&log);
    after.restore();
    QCOMPARE(after.ring().size(), 3);
    QVERIFY(log.contains(QStringLiteral("History journal %1 ends in a damaged record at byte 69: the rest is ignored")
            .arg(recorder.journalPath())));
    // Folded at once, so that new minutes do not sit behind the damage.
    QCOMPARE(QFileInfo(recorder.journalPath()).size(), qint64(0));
    QVERIFY(QFile::exists(path));
}

void tst_history::recorderIgnoresAClockSetBack()
{
    QTemporaryDir dir;
    datastore store;
    qint64 now = 1700000000000;
    historyRecorder recorder(&store, dir.filePath(QStringLiteral("h")), nullptr, [&now] { return now; });
    recorder.sample();
    // An hour back, the new sample would be older than the last one and break the time order that
    // firstFrom() relies on, so it is not taken. Two hours forward from there is one hour past the
    // first sample, and recording goes on.
    now -= 3600000;
    recorder.sample();
    QCOMPARE(recorder.ring().size(), 1);
    now += 2 * 3600000;
    recorder.sample();
    QCOMPARE(recorder.ring().size(), 2);
}

void tst_history::chartBuiltOnlyWhenShown()
{
    QTemporaryDir dir;
    datastore store;
    qint64 now = 1700000000000;
    store.store(QStringLiteral("flowtemperature"), 60.0);
    historyRecorder recorder(&store, dir.filePath(QStringLiteral("h")), nullptr, [&now] { return now; });
    for (int i = 0; i < 3 * 24 * 60; ++i) {
        // The clock moves before the sample is taken, so the last sample lies exactly at now. Both
        // ends of the 24 hours then fall on a sample, which gives 24 * 60 + 1 = 1441 points out of
        // the 4320 recorded.
        now += 60000;
        recorder.sample();
    }
    historyPage page(&recorder);
    page.resize(540, 380);
    QVERIFY(!page.chartBuilt());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(page.chartBuilt());
    // The module's chart shows the last 24 hours of the ring: a point a minute.
    auto *view = page.findChild<QtCharts::QChartView *>(QStringLiteral("historyChart"));
    QVERIFY(view);
    auto *flow = qobject_cast<QtCharts::QLineSeries *>(view->chart()->series().at(0));
    QVERIFY(flow);
    QCOMPARE(flow->name(), QStringLiteral("Flow"));
    QCOMPARE(flow->count(), 24 * 60 + 1);
    auto *week = page.findChild<QPushButton *>(QStringLiteral("historyWeek"));
    QVERIFY(week);
    QVERIFY(week->minimumHeight() >= 44);
    week->click();
    QCOMPARE(page.spanHours(), 7 * 24);
    QVERIFY(week->isChecked());
    QVERIFY(!page.findChild<QPushButton *>(QStringLiteral("historyDay"))->isChecked());
}

// A controller whose module folder lacks the chart says so on the tab and in
// its log, and keeps running.
void tst_history::chartModuleMissing()
{
    QTemporaryDir dir;
    const QByteArray modules = qgetenv("HESTAVAR_MODULE_DIR");
    // Points the module search at a folder without the chart. It has to be set before show(),
    // which is when the page tries to load it.
    qputenv("HESTAVAR_MODULE_DIR", dir.path().toLocal8Bit());
    datastore store;
    captureDebugClient log;
    historyRecorder recorder(&store, dir.filePath(QStringLiteral("h")));
    recorder.debug()->registerWithClient(&log);
    historyPage page(&recorder);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Put back ahead of the checks on the chart and the log, because a failing QVERIFY leaves the
    // function at once and later tests need the real folder.
    qputenv("HESTAVAR_MODULE_DIR", modules);
    QVERIFY(!page.chartBuilt());
    const auto reports = [&log] {
        return log.texts().filter(
            QRegularExpression(QStringLiteral("^History chart unavailable - .*historychart\\.so")));
    };
    QCOMPARE(reports().size(), 1);
    bool shown = false;
    for (const QLabel *label : page.findChildren<QLabel *>())
        shown = shown || label->text() == QStringLiteral("History chart unavailable");
    QVERIFY(shown);
    // Showing the page again must not add a second report to the log: the count stays at 1.
    page.hide();
    page.show();
    QCOMPARE(reports().size(), 1);
}

// Two days of the boiler: 2 h with 3 starts yesterday, 1 h with one start today.
void tst_history::boilerBarsShowTheDaysAndTheirTotals()
{
    QTemporaryDir dir;
    datastore store;
    const QDate today(2027, 1, 5);
    qint64 now = QDateTime(today.addDays(-1), QTime(6, 0)).toMSecsSinceEpoch();
    boilerCounterRecorder::settings settings;
    settings.burnerKey = QStringLiteral("burner");
    settings.boilerKw = 20;
    boilerCounterRecorder counters(
        &store, settings, dir.filePath(QStringLiteral("c")), nullptr, [&now] { return now; });
    // Feeds the counters one tick per simulated second, with the clock moved on by the same
    // second, so an hour of burner time takes 3600 ticks.
    auto run = [&](int minutes, bool on) {
        store.store(QStringLiteral("burner"), on);
        for (int i = 0; i < minutes * 60; ++i) {
            counters.tick();
            now += 1000;
        }
    };
    run(60, true);
    run(10, false);
    run(30, true);
    run(10, false);
    run(30, true);
    // A minute with the burner off closes the third run before the clock jumps to the next
    // morning; the night must not count as burner time.
    run(1, false);
    now = QDateTime(today, QTime(7, 0)).toMSecsSinceEpoch();
    run(60, true);
    run(1, false);

    historyRecorder recorder(&store, dir.filePath(QStringLiteral("h")), nullptr, [&now] { return now; });
    historyPage page(&recorder, &counters);
    page.resize(700, 380);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(page.barDays(), 0);
    auto *seven = page.findChild<QPushButton *>(QStringLiteral("historyBoiler7"));
    auto *thirty = page.findChild<QPushButton *>(QStringLiteral("historyBoiler30"));
    QVERIFY(seven && thirty);
    seven->click();
    QCOMPARE(page.barDays(), 7);
    QVERIFY(seven->isChecked() && !thirty->isChecked());
    QVERIFY(!page.findChild<QPushButton *>(QStringLiteral("historyDay"))->isChecked());
    auto *bars = page.findChild<boilerBars *>(QStringLiteral("boilerBars"));
    QVERIFY(bars && bars->isVisible());
    // The burner ran 60 + 30 + 30 minutes yesterday and 60 today, 3 hours in 3 + 1 starts. At the
    // 20 kW set above that makes 60 kWh. The pump and the split into heating and hot water stay at
    // 0, as nothing was stored for them.
    QCOMPARE(bars->totals(),
        QStringLiteral("7 days: burner 3.0 h, 4 starts, 60.0 kWh (heating 0.0 h, hot water 0.0 h, pump 0.0 h)"));
    thirty->click();
    // The first 30 characters end just before the "s" of "starts". Both days lie inside either
    // span, so the figures match those for 7 days.
    QCOMPARE(bars->totals().left(30), QStringLiteral("30 days: burner 3.0 h, 4 start"));
    // Back to the chart.
    page.findChild<QPushButton *>(QStringLiteral("historyDay"))->click();
    QCOMPARE(page.barDays(), 0);
    QVERIFY(!bars->isVisible());

    // A history without counters has no boiler buttons.
    historyPage plain(&recorder);
    QVERIFY(!plain.findChild<QPushButton *>(QStringLiteral("historyBoiler7")));
}

// Thirteen hours off: no line and no band crosses them, whatever the span.
void tst_history::aGapIsDrawnAsAGap_data()
{
    QTest::addColumn<int>("span");
    QTest::newRow("24 hours") << 24;
    QTest::newRow("7 days") << 7 * 24;
}

void tst_history::aGapIsDrawnAsAGap()
{
    QFETCH(int, span);
    offOvernight house;
    historyPage page(&house.recorder);
    page.resize(700, 380);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.showSpan(span);
    QtCharts::QChartView *view = chartOf(page);
    QVERIFY(view);
    // Samples come a minute apart, so a step of more than three minutes within one piece would
    // mean a line drawn across the gap.
    const qint64 most = 3 * 60000;
    for (const QColor &colour : { historyColours::flow(), historyColours::ret() }) {
        const QList<QtCharts::QLineSeries *> pieces = piecesIn(view, colour);
        int points = 0;
        for (QtCharts::QLineSeries *piece : pieces) {
            const QVector<QPointF> p = piece->pointsVector();
            points += p.size();
            for (int i = 1; i < p.size(); ++i)
                QVERIFY2(p.at(i).x() - p.at(i - 1).x() <= most, qPrintable(colour.name()));
        }
        // 90 samples on each side of the gap, added up over the pieces: splitting the line loses
        // no sample, and the week's view does not thin them out either. It also fails if no piece
        // of that colour was found.
        QCOMPARE(points, 180);
    }
    // The bands: an on-period never reaches into the gap.
    for (auto *area : view->chart()->findChildren<QtCharts::QAreaSeries *>()) {
        const QVector<QPointF> upper = area->upperSeries()->pointsVector();
        const double bottom
            = area->name() == QLatin1String("Boiler") ? historyLines::boilerBottom : historyLines::pumpBottom;
        for (const QPointF &p : upper) {
            // The band may stay up for the minute that the last sample stands for, so the check
            // starts after 09:30. From there until 22:30 a point has to lie on the band's base
            // line.
            if (p.x() > double(house.offFrom + 60000) && p.x() < double(house.backAt))
                QCOMPARE(p.y(), bottom);
        }
        // The points alone are not enough: a band could cross the gap on one long edge with no
        // point inside it. So a step of more than three minutes must have both its ends on the
        // base line.
        for (int i = 1; i < upper.size(); ++i) {
            if (upper.at(i).x() - upper.at(i - 1).x() > most)
                QVERIFY(upper.at(i).y() == bottom && upper.at(i - 1).y() == bottom);
        }
    }
}

// Five hours after the last sample (the history stopped) the axis still ends at now.
void tst_history::theAxisEndsAtNow()
{
    offOvernight house;
    // Moves the clock from 23:59 to 04:59 the next day without a sample. An axis that ended at the
    // newest sample would hide that recording had stopped.
    house.now += 5 * 3600 * 1000;
    historyPage page(&house.recorder);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(page.shownEnd(), house.now);
    QCOMPARE(page.shownBegin(), house.now - 24 * 3600 * 1000);
    auto *axis = qobject_cast<QtCharts::QDateTimeAxis *>(chartOf(page)->chart()->axes(Qt::Horizontal).value(0));
    QVERIFY(axis);
    QCOMPARE(axis->max().toMSecsSinceEpoch(), house.now);
}

void tst_history::timesFollowTheClock_data()
{
    QTest::addColumn<bool>("clock24");
    QTest::addColumn<QString>("axis");
    QTest::addColumn<QString>("reading");
    QTest::newRow("12 hours") << false << "h:mmap" << "ddd d MMM h:mmap";
    QTest::newRow("24 hours") << true << "HH:mm" << "ddd d MMM HH:mm";
}

// <screen><clock24>: the day's time axis and the reading under the chart in
// the screen's form; the week's axis names days either way.
void tst_history::timesFollowTheClock()
{
    QFETCH(bool, clock24);
    QFETCH(QString, axis);
    QFETCH(QString, reading);
    offOvernight house;
    historyPage page(&house.recorder);
    page.setClock24(clock24);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *time = qobject_cast<QtCharts::QDateTimeAxis *>(chartOf(page)->chart()->axes(Qt::Horizontal).value(0));
    QVERIFY(time);
    QCOMPARE(time->format(), axis);
    // This is the sample at 23:00, an hour at which the 12 and 24 hour forms differ.
    const qint64 sampleTime = house.backAt + 30 * 60000;
    QVERIFY(page.readingAt(sampleTime)
            .startsWith(QLocale().toString(QDateTime::fromMSecsSinceEpoch(sampleTime), reading) + ": "));
    page.showSpan(168);
    QCOMPARE(time->format(), QStringLiteral("ddd"));
}

void tst_history::dayPicker()
{
    offOvernight house;
    historyPage page(&house.recorder);
    page.resize(700, 380);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *earlier = page.findChild<QPushButton *>(QStringLiteral("historyEarlier"));
    auto *later = page.findChild<QPushButton *>(QStringLiteral("historyLater"));
    auto *name = page.findChild<QLabel *>(QStringLiteral("historyDayName"));
    auto *day = page.findChild<QPushButton *>(QStringLiteral("historyDay"));
    QVERIFY(earlier && later && name && day);
    QVERIFY(earlier->minimumHeight() >= touchScreen::minimumHeight);
    QVERIFY(!later->isEnabled());
    const QDate today = QDateTime::fromMSecsSinceEpoch(house.now).date();
    const auto midnight = [](const QDate &d) { return QDateTime(d, QTime(0, 0)).toMSecsSinceEpoch(); };

    // The page opens on the 24 hours up to now, for which dayBack() is -1. The first step back
    // leads to today since midnight, which is a view of its own, and the second one to yesterday.
    earlier->click();
    QCOMPARE(page.dayBack(), 0);
    QCOMPARE(name->text(), QStringLiteral("Today"));
    QVERIFY(!day->isChecked());
    QCOMPARE(page.shownBegin(), midnight(today));
    QCOMPARE(page.shownEnd(), house.now);
    earlier->click();
    QCOMPARE(name->text(), QStringLiteral("Yesterday"));
    QCOMPARE(page.shownBegin(), midnight(today.addDays(-1)));
    QCOMPARE(page.shownEnd(), midnight(today));
    // More clicks than there are days: the button goes disabled on the oldest one, eight days
    // back, and the clicks left over have no effect.
    for (int i = 0; i < 10; ++i)
        earlier->click();
    QCOMPARE(page.dayBack(), historyPage::pickedDays - 1);
    QVERIFY(!earlier->isEnabled());
    QCOMPARE(name->text(), QLocale().toString(today.addDays(-8), QStringLiteral("ddd d MMM")));
    QCOMPARE(page.shownBegin(), midnight(today.addDays(-8)));
    // Later, day by day, back to the 24 hours up to now.
    for (int i = 0; i < historyPage::pickedDays; ++i)
        later->click();
    QCOMPARE(page.dayBack(), -1);
    QVERIFY(day->isChecked());
    QVERIFY(!later->isEnabled());
    QCOMPARE(page.shownEnd(), house.now);
}

void tst_history::aTapReadsTheChart()
{
    offOvernight house;
    historyPage page(&house.recorder);
    page.resize(700, 380);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QtCharts::QChartView *view = chartOf(page);
    QtCharts::QLineSeries *flow = piecesIn(view, historyColours::flow()).value(0);
    QVERIFY(flow);
    auto *reading = page.findChild<QLabel *>(QStringLiteral("historyReading"));
    QVERIFY(reading);
    // Turns a time into a click: from axis values to a position in the chart, then to the scene,
    // then to the viewport. The viewport has to receive the click, since mapFromScene() gives its
    // coordinates and not those of the view.
    const auto tapAt = [&](qint64 time) {
        const QPointF inChart = view->chart()->mapToPosition(QPointF(double(time), 20.0), flow);
        const QPoint at = view->mapFromScene(view->chart()->mapToScene(inChart));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    const qint64 sampleTime = house.backAt + 30 * 60000;
    tapAt(sampleTime);
    const QString when = QLocale().toString(QDateTime::fromMSecsSinceEpoch(sampleTime), QStringLiteral("ddd d MMM"));
    // Only the day is compared. A day of 1440 minutes on a page 700 pixels wide puts more than two
    // minutes on a pixel, so a tap cannot be relied on to hit a given minute; readingAt() below is
    // used to check that.
    QVERIFY2(reading->text().startsWith(when), qPrintable(reading->text()));
    QVERIFY2(reading->text().contains(QStringLiteral("Flow 65.0 C, Return 50.0 C, Boiler room air -, -, boiler on, "
                                                     "pump on")),
        qPrintable(reading->text()));
    // 15:29, well inside the gap. The nearest samples are hours away and must not be offered as
    // the reading.
    tapAt(house.offFrom + 6 * 3600 * 1000);
    QVERIFY2(reading->text().endsWith(QStringLiteral(": no record")), qPrintable(reading->text()));
    // The reading names the time to the minute.
    QCOMPARE(page.readingAt(sampleTime),
        QLocale().toString(QDateTime::fromMSecsSinceEpoch(sampleTime), QStringLiteral("ddd d MMM h:mmap"))
            + QStringLiteral(": Flow 65.0 C, Return 50.0 C, Boiler room air -, -, boiler on, pump on"));
}

void tst_history::seriesColoursAndNames()
{
    const QList<QPair<QString, QColor>> palette { { QStringLiteral("Flow"), historyColours::flow() },
        { QStringLiteral("Return"), historyColours::ret() },
        { QStringLiteral("Boiler room air"), historyColours::air() },
        { QStringLiteral("Pressure"), historyColours::pressure() },
        { QStringLiteral("Boiler"), historyColours::boiler() }, { QStringLiteral("Pump"), historyColours::pump() } };
    for (int i = 0; i < palette.size(); ++i) {
        // Against black, whose luminance is 0, a ratio of 4.5 asks for a luminance of at least 4.5
        // * 0.05 - 0.05 = 0.175.
        QVERIFY2(contrast(palette.at(i).second, Qt::black) >= 4.5, qPrintable(palette.at(i).first));
        // Starts after i, so each of the 15 pairs is compared once and no colour with itself,
        // which would give a difference of 0.
        for (int j = i + 1; j < palette.size(); ++j)
            QVERIFY2(deltaE(palette.at(i).second, palette.at(j).second) >= 25,
                qPrintable(palette.at(i).first + QStringLiteral(" and ") + palette.at(j).first));
    }

    offOvernight house;
    historyPage page(&house.recorder);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QStringList names;
    for (QtCharts::QAbstractSeries *s : chartOf(page)->chart()->series()) {
        // The gap splits lines into several pieces, and just one piece of a line may carry its
        // name; otherwise the list below would hold that name twice. The room air is in it as
        // well, although no reading of it was recorded.
        if (!s->name().isEmpty())
            names.append(s->name());
    }
    QCOMPARE(names,
        (QStringList { QStringLiteral("Flow"), QStringLiteral("Return"), QStringLiteral("Boiler room air"),
            QStringLiteral("Pressure"), QStringLiteral("Boiler"), QStringLiteral("Pump") }));
    for (const auto &entry : palette) {
        for (QtCharts::QAbstractSeries *s : chartOf(page)->chart()->series()) {
            if (s->name() != entry.first)
                continue;
            // A line shows its colour in the pen and a band in the brush, so the type decides
            // where to look.
            const QColor drawn = qobject_cast<QtCharts::QLineSeries *>(s)
                ? qobject_cast<QtCharts::QLineSeries *>(s)->pen().color()
                : qobject_cast<QtCharts::QAreaSeries *>(s)->brush().color();
            QCOMPARE(drawn, entry.second);
        }
    }
    // An installation that names the room otherwise.
    page.setAirName(QStringLiteral("Cellar"));
    // The name is set on a page whose chart is already built; the refresh brings it to the series.
    page.refresh();
    QCOMPARE(piecesIn(chartOf(page), historyColours::air()).value(0)->name(), QStringLiteral("Cellar"));
}

// Supplies the main function with the application object that the widgets need. The moc file is
// included below because the test class, with its Q_OBJECT, is declared in a source file and not
// in a header.
QTEST_MAIN(tst_history)
#include "tst_history.moc"
