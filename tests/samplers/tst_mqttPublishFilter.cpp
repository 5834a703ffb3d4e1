/*
 * Checks when a value is published at once, held back, or repeated, using made-up times instead of
 * a clock, so the limits can be tested to the millisecond without waiting. offer() answers whether
 * a value goes out now, takeDue() hands over the held values whose time has come, and nextDueIn()
 * tells how long that will take. Each test has its own filter, and time never runs backwards
 * within a test.
 */
#include <QTest>

#include "mqttPublishFilter.h"

// Each step is "<ms>:<text>" (the key now holds text) or "<ms>:tick" (held values
// due then go out); the result lists every publication as "<ms>:<text>".
class tst_mqttPublishFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decisions_data();
    void decisions();
    void nextDue();
    void clearSendsEverythingAgain();
};

void tst_mqttPublishFilter::decisions_data()
{
    QTest::addColumn<int>("minInterval");
    QTest::addColumn<int>("refresh");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("published");

    QTest::newRow("same value rewritten is sent once")
        << 0 << 300 << QStringList { "0:a", "10:a", "20:a" } << QStringList { "0:a" };
    // The interval counts from the last publication: 299 is one too early, 300 is due, and the
    // next is due at 300 + 300 = 600.
    QTest::newRow("same value again once the refresh is due")
        << 0 << 300 << QStringList { "0:a", "299:a", "300:a", "301:a", "600:a" }
        << QStringList { "0:a", "300:a", "600:a" };
    QTest::newRow("every change at once without a period")
        << 0 << 300 << QStringList { "0:a", "1:b", "2:c", "3:a" } << QStringList { "0:a", "1:b", "2:c", "3:a" };
    // c replaces the held b, and only c goes out at 0 + 100. The tick at 150 shows that it is not
    // sent twice.
    QTest::newRow("period holds the latest until due")
        << 100 << 300 << QStringList { "0:a", "10:b", "20:c", "99:tick", "100:tick", "150:tick" }
        << QStringList { "0:a", "100:c" };
    QTest::newRow("back to the sent value drops what was held")
        << 100 << 300 << QStringList { "0:a", "10:b", "20:a", "100:tick" } << QStringList { "0:a" };
    // At 150 the period since 0 is over, so b is not held. It starts a new period, which holds c
    // until 150 + 100 = 250.
    QTest::newRow("change after the period goes at once")
        << 100 << 300 << QStringList { "0:a", "150:b", "200:c", "250:tick" } << QStringList { "0:a", "150:b", "250:c" };
    // At 60 the repeat is due by the refresh of 50 but still inside the period of 100, so it is
    // held like a change.
    QTest::newRow("refresh is also bound by the period")
        << 100 << 50 << QStringList { "0:a", "60:a", "100:tick" } << QStringList { "0:a", "100:a" };
}

void tst_mqttPublishFilter::decisions()
{
    QFETCH(int, minInterval);
    QFETCH(int, refresh);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, published);

    mqttPublishFilter filter(minInterval, refresh);
    QStringList sent;
    for (const QString &step : steps) {
        const qint64 at = step.section(QLatin1Char(':'), 0, 0).toLongLong();
        const QByteArray text = step.section(QLatin1Char(':'), 1).toUtf8();
        if (text == "tick") {
            for (const mqttPublishFilter::entry &due : filter.takeDue(at)) {
                QCOMPARE(due.first, QStringLiteral("k"));
                sent << QStringLiteral("%1:%2").arg(at).arg(QString::fromUtf8(due.second));
            }
        } else if (filter.offer(QStringLiteral("k"), text, at)) {
            // True from offer() means publish now, so the step itself is the publication. A held
            // value can only show up at a later tick, under that tick's time.
            sent << step;
        }
    }
    QCOMPARE(sent, published);
}

void tst_mqttPublishFilter::nextDue()
{
    mqttPublishFilter filter(100, 300);
    // -1 means that nothing is held, which must stay distinct from 0 for a value already due.
    QCOMPARE(filter.nextDueIn(0), -1);
    QVERIFY(filter.offer(QStringLiteral("a"), "1", 0));
    QVERIFY(filter.offer(QStringLiteral("b"), "1", 40));
    QVERIFY(!filter.offer(QStringLiteral("a"), "2", 50));
    QVERIFY(!filter.offer(QStringLiteral("b"), "2", 60));
    // "a" is due at 100, "b" at 140: the earlier one counts.
    QCOMPARE(filter.nextDueIn(60), 40);
    QCOMPARE(filter.nextDueIn(120), 0);
    // b is due at 40 + 100 = 140, so at 120 it has to stay behind, with 20 left.
    QCOMPARE(filter.takeDue(120), QList<mqttPublishFilter::entry>({ { QStringLiteral("a"), "2" } }));
    QCOMPARE(filter.nextDueIn(120), 20);
    QCOMPARE(filter.takeDue(140), QList<mqttPublishFilter::entry>({ { QStringLiteral("b"), "2" } }));
    QCOMPARE(filter.nextDueIn(140), -1);
}

void tst_mqttPublishFilter::clearSendsEverythingAgain()
{
    mqttPublishFilter filter(100, 300);
    QVERIFY(filter.offer(QStringLiteral("a"), "1", 0));
    QVERIFY(!filter.offer(QStringLiteral("a"), "2", 10));
    filter.clear();
    // Clearing drops the held value and the time of the last publication. Otherwise the same offer
    // at 10 would be held until 100 again.
    QCOMPARE(filter.nextDueIn(10), -1);
    QVERIFY(filter.offer(QStringLiteral("a"), "2", 10));
}

QTEST_GUILESS_MAIN(tst_mqttPublishFilter)
#include "tst_mqttPublishFilter.moc"
