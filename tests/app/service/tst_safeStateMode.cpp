#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "safeStateMode.h"

// The stop helper's ends that need no card to show: a configuration it cannot
// read, one without a boiler card, and a boiler card whose bus is not there
// (retried to the deadline). The helper on a card is judged by the
// whole-program test against the simulator.
class tst_safeStateMode : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void withoutACard_data();
    void withoutACard();
};

void tst_safeStateMode::withoutACard_data()
{
    QTest::addColumn<QByteArray>("config"); // empty: no config.xml at all
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("atLeastMs");

    const QByteArray logic = "<instrument type=\"controllogic\"><boilerout>card1Power2Demand</boilerout>"
                             "<stopdeadline>400</stopdeadline></instrument>";
    QTest::newRow("no configuration") << QByteArray() << 2 << 0;
    QTest::newRow("not a configuration") << QByteArray("<telemetrydevice><instrument") << 2 << 0;
    QTest::newRow("no control logic") << QByteArray("<telemetrydevice/>") << 0 << 0;
    QTest::newRow("no card drives the boiler") << QByteArray(
        "<telemetrydevice><interface type=\"i2c\"><name>bus2</name><device>none</device></interface>"
        "<instrument type=\"boilerswitchboard\"><dataprepend>thermostat</dataprepend>"
        "<interface>bus2</interface></instrument>"
        + logic + "</telemetrydevice>") << 0 << 0;
    // Not confirmed within the stop deadline: the boiler may still fire.
    QTest::newRow("the boiler card's bus missing") << QByteArray(
        "<telemetrydevice><interface type=\"i2c\"><name>bus1</name><device>no-such-bus</device>"
        "</interface><instrument type=\"boilerswitchboard\"><dataprepend>card1</dataprepend>"
        "<interface>bus1</interface><period>100</period></instrument>"
        + logic + "</telemetrydevice>") << 1 << 400;
}

void tst_safeStateMode::withoutACard()
{
    QFETCH(QByteArray, config);
    QFETCH(int, status);
    QFETCH(int, atLeastMs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    qputenv("HESTAVAR_STATE_DIR", dir.path().toLocal8Bit());
    if (!config.isEmpty()) {
        // The bus device by absolute path inside the test's folder, so nothing real is opened.
        config.replace("<device>no-such-bus</device>",
            "<device>" + dir.filePath(QStringLiteral("no-such-bus")).toLocal8Bit() + "</device>");
        QFile file(dir.filePath(QStringLiteral("config.xml")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config);
    }
    QElapsedTimer took;
    took.start();
    QCOMPARE(safeStateMode::run(dir.path() + QLatin1Char('/')), status);
    QVERIFY2(took.elapsed() >= atLeastMs, qPrintable(QStringLiteral("gave up after %1 ms").arg(took.elapsed())));
    // Nothing is left in the state folder for a controller to take as a stop.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("plant.json"))));
}

QTEST_GUILESS_MAIN(tst_safeStateMode)
#include "tst_safeStateMode.moc"
