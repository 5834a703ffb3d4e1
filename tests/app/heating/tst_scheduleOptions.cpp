/*
 * Checks how the unsynced option is read from a schedule element: names and values match in any
 * case, blanks around the value are dropped, and both a missing and an unknown value give "on".
 * Only the unknown value is reported as a problem, with its place in the file.
 */
#include <QDomDocument>
#include <QTest>

#include "configReport.h"
#include "scheduleOptions.h"

// Needed before the enum can be a column type or be fetched from a row.
Q_DECLARE_METATYPE(unsyncedMode)

class tst_scheduleOptions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unsynced_data();
    void unsynced();
};

void tst_scheduleOptions::unsynced_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<unsyncedMode>("mode");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("not given") << "<schedule/>" << unsyncedMode::on << QStringList();
    QTest::newRow("on") << "<schedule><unsynced>on</unsynced></schedule>" << unsyncedMode::on << QStringList();
    QTest::newRow("frost, any case") << "<schedule><Unsynced> Frost </Unsynced></schedule>" << unsyncedMode::frost
                                     << QStringList();
    QTest::newRow("off") << "<schedule><unsynced>OFF</unsynced></schedule>" << unsyncedMode::off << QStringList();
    // Column 37 is the end of the <unsynced> start tag, counted with the wrapper: 17 characters
    // for <telemetrydevice>, then 10 and 10.
    QTest::newRow("anything else is on, reported")
        << "<schedule><unsynced>1</unsynced></schedule>" << unsyncedMode::on
        << QStringList { "config.xml:1:37: schedule > unsynced: \"1\" is not on, frost or off; on is used" };
}

void tst_scheduleOptions::unsynced()
{
    QFETCH(QString, xml);
    QFETCH(unsyncedMode, mode);
    QFETCH(QStringList, problems);
    // Problems are kept outside the test object, so those of an earlier row would otherwise be
    // counted again.
    configReport::clear();
    QDomDocument doc;
    QVERIFY(doc.setContent("<telemetrydevice>" + xml + "</telemetrydevice>"));
    // Done before reading, because the reported text begins with the name registered here.
    configReport::registerDocument(doc, QStringLiteral("config.xml"));
    QCOMPARE(scheduleOptions::read(doc.documentElement().firstChildElement()).unsynced, mode);
    QStringList reported;
    for (const configReport::problem &p : configReport::problems())
        reported.append(p.text());
    QCOMPARE(reported, problems);
}

QTEST_GUILESS_MAIN(tst_scheduleOptions)
#include "tst_scheduleOptions.moc"
