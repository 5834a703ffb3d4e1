#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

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

namespace
{

historySample at(qint64 minute, bool boiler = false)
{
    historySample s;
    s.time = minute * 60000;
    s.flow = float(minute);
    s.boiler = boiler;
    return s;
}

} // namespace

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
    void chartBuiltOnlyWhenShown();
    void chartModuleMissing();
    void boilerBarsShowTheDaysAndTheirTotals();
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
    const int oldest = appended - ring.size();
    for (int i = 0; i < ring.size(); ++i)
        QCOMPARE(ring.at(i).time, qint64(oldest + i) * 60000);
}

void tst_history::firstFrom()
{
    historyRing ring(10);
    for (int i = 0; i < 25; ++i)
        ring.append(at(i));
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
    flipped[flipped.size() - 3] = char(flipped.at(flipped.size() - 3) ^ 0x40);
    QTest::newRow("empty") << QByteArray() << "not a history file";
    QTest::newRow("text") << QByteArray("hello, world") << "not a history file";
    QTest::newRow("truncated") << good.left(good.size() - 7) << "not a history file";
    QTest::newRow("one bit flipped") << flipped << "checksum does not match";
    QByteArray otherVersion = good;
    otherVersion[7] = 9;
    QTest::newRow("other version") << otherVersion << "version 9 is not known";
}

void tst_history::damagedImages()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, reason);
    historyRing ring(10);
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
    qint64 now = 1700000000000;
    {
        datastore store;
        historyRecorder recorder(&store, path, nullptr, [&now] { return now; });
        store.store(QStringLiteral("flowtemperature"), 61.5);
        store.store(QStringLiteral("returntemperature"), QStringLiteral("broken"));
        store.store(QStringLiteral("card1Pressure1"), 1.4);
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

    // A damaged file is logged and leaves an empty history.
    QVERIFY(safeFile::write(path, "garbage"));
    historyRecorder fresh(&store, path);
    fresh.debug()->registerWithClient(&log);
    fresh.restore();
    QCOMPARE(fresh.ring().size(), 0);
    QVERIFY(log.contains(QStringLiteral("Saved history %1 ignored: not a history file").arg(path)));
}

void tst_history::recorderIgnoresAClockSetBack()
{
    QTemporaryDir dir;
    datastore store;
    qint64 now = 1700000000000;
    historyRecorder recorder(&store, dir.filePath(QStringLiteral("h")), nullptr, [&now] { return now; });
    recorder.sample();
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
    qputenv("HESTAVAR_MODULE_DIR", dir.path().toLocal8Bit());
    datastore store;
    captureDebugClient log;
    historyRecorder recorder(&store, dir.filePath(QStringLiteral("h")));
    recorder.debug()->registerWithClient(&log);
    historyPage page(&recorder);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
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
    QCOMPARE(bars->totals(),
        QStringLiteral("7 days: burner 3.0 h, 4 starts, 60.0 kWh (heating 0.0 h, hot water 0.0 h, pump 0.0 h)"));
    thirty->click();
    QCOMPARE(bars->totals().left(30), QStringLiteral("30 days: burner 3.0 h, 4 start"));
    // Back to the chart.
    page.findChild<QPushButton *>(QStringLiteral("historyDay"))->click();
    QCOMPARE(page.barDays(), 0);
    QVERIFY(!bars->isVisible());

    // A history without counters has no boiler buttons.
    historyPage plain(&recorder);
    QVERIFY(!plain.findChild<QPushButton *>(QStringLiteral("historyBoiler7")));
}

QTEST_MAIN(tst_history)
#include "tst_history.moc"
