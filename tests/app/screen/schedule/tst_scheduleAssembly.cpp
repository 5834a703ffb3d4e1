/*
 * Builds the program from a configuration file and a timer control file in a temporary directory,
 * then follows a programme from disk through the timer's thread to the store and the Schedule tab.
 * Files are written first, then the objects are built, configured and started, and the threads are
 * stopped before anything is destroyed. A second, table-driven test parses the schedule element on
 * its own and checks both the options and the problems reported for it.
 */
#include <QDomElement>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "configReport.h"
#include "datastore.h"
#include "debugComponent.h"
#include "eventLoop.h"
#include "mainWindow.h"
#include "safeFile.h"
#include "scheduleOptions.h"
#include "schedulePage.h"
#include "timer.h"

namespace
{
// Day mask 127 sets all seven day bits, so the one period runs daily for 60 minutes: hour 6 is
// listed as 6:00am - 7:00am.
QString programme(int hour)
{
    return QStringLiteral("<heatingtimer><period><title>P</title><daymask>127</daymask><starthour>%1</starthour>"
                          "<duration>60</duration></period></heatingtimer>")
        .arg(hour);
}
} // namespace

// The schedule element as the program reads it: the tab, the next switching
// points, and control files followed on disk by timers on their own threads.
class tst_scheduleAssembly : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Queued signals between threads can carry this type only once it is registered with Qt.
    void initTestCase() { qRegisterMetaType<datastoreElementType>("datastoreElementType"); }
    void configured();
    void keys_data();
    void keys();
};

void tst_scheduleAssembly::configured()
{
    // Declared first and so destroyed last: the directory is still there while the timers that
    // follow its files exist.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString confDir = dir.path() + QLatin1Char('/');
    QVERIFY(safeFile::write(confDir + "heatTimer.xml", programme(6).toUtf8()));
    QVERIFY(safeFile::write(confDir + "config.xml",
        "<telemetrydevice><schedule><editor>1</editor><watch>1</watch><nextswitch>1</nextswitch></schedule>"
        "</telemetrydevice>"));

    debugComponent root;
    root.configure(QStringLiteral("Heating Control System"), 0, -1);
    datastore store;
    timer water(&store, QStringLiteral("waterTimer"), confDir + "waterTimer.xml");
    timer heat(&store, QStringLiteral("heatTimer"), confDir + "heatTimer.xml");
    mainWindow window(&store, &water, &heat);
    {
        // The inner block ends the assembler's life before that of the window, timers and store
        // whose addresses it was given.
        eventLoop assembler(&store, &root, &window, &water, &heat);
        assembler.addInstrument(QDomElement(), &water);
        assembler.addInstrument(QDomElement(), &heat);
        QVERIFY(assembler.configureSystem(confDir + "config.xml"));
        assembler.start();

        auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabs"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Schedule"));
        QVERIFY(window.findChild<QLabel *>(QStringLiteral("heatNext"))->isVisibleTo(&window));
        // The file is read on the timer's own thread after start(), so the result is polled for
        // instead of read at once.
        QTRY_COMPARE_WITH_TIMEOUT(heat.programme().size(), 1, 10000);
        // Whatever the wall clock, the store holds what the timer says.
        QTRY_COMPARE_WITH_TIMEOUT(store.query(QStringLiteral("heatNext")).toString(), heat.nextSwitchText(), 5000);

        // The tab is made when it is first shown.
        QVERIFY(!window.findChild<QListWidget *>(QStringLiteral("periods")));
        window.show();
        tabs->setCurrentIndex(1);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *list = window.findChild<QListWidget *>(QStringLiteral("periods"));
        QVERIFY(list);
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 5000);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Every day  6:00am - 7:00am  P"));

        // Changed by hand on disk: the timer's thread reloads it and the tab shows it.
        QVERIFY(safeFile::write(confDir + "heatTimer.xml", programme(9).toUtf8()));
        // value(0) gives a default period if the list is empty, so polling during a reload cannot
        // index out of range.
        QTRY_COMPARE_WITH_TIMEOUT(heat.programme().value(0).startHour, quint8(9), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(list->item(0)->text(), QStringLiteral("Every day  9:00am - 10:00am  P"), 5000);
        // Stops the threads while the timers, the store and the window they work with still exist.
        assembler.stopThreads();
    }
}

void tst_scheduleAssembly::keys_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("editor");
    QTest::addColumn<bool>("watch");
    QTest::addColumn<bool>("nextSwitch");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("none") << "<schedule/>" << false << false << false << QStringList();
    // Any number other than 0 turns an option on, as the 2 shows.
    QTest::newRow("all, any case")
        << "<schedule><Editor>1</Editor><WATCH>2</WATCH><nextswitch>1</nextswitch></schedule>" << true << true << true
        << QStringList();
    QTest::newRow("0 and text are off")
        << "<schedule><editor>0</editor><watch>yes</watch></schedule>" << false << false << false
        << QStringList({ QStringLiteral("config.xml:1:52: schedule > watch: \"yes\" is not a number; it reads as 0") });
    // The column counts the 17 characters of the root tag that keys() puts in front: 17 + 10 for
    // <schedule> + 8 for <editer> gives 35, the end of the misspelt start tag.
    QTest::newRow("misspelt key is reported")
        << "<schedule><editer>1</editer></schedule>" << false << false << false
        << QStringList({ QStringLiteral("config.xml:1:35: schedule > editer: Unknown key \"editer\"") });
}

void tst_scheduleAssembly::keys()
{
    QFETCH(QString, xml);
    QFETCH(bool, editor);
    QFETCH(bool, watch);
    QFETCH(bool, nextSwitch);
    QFETCH(QStringList, problems);
    // The report is shared by the whole process; without this, problems from an earlier row would
    // be counted again.
    configReport::clear();
    QDomDocument doc;
    QVERIFY(doc.setContent("<telemetrydevice>" + xml + "</telemetrydevice>"));
    // Registered before the element is read, so that a problem can be given its file name, line
    // and column.
    configReport::registerDocument(doc, QStringLiteral("config.xml"));
    const scheduleOptions options = scheduleOptions::read(doc.documentElement().firstChildElement());
    QCOMPARE(options.editor, editor);
    QCOMPARE(options.watch, watch);
    QCOMPARE(options.nextSwitch, nextSwitch);
    QStringList reported;
    for (const configReport::problem &p : configReport::problems())
        reported.append(p.text());
    // The whole list is compared, so an unexpected extra report fails the row as well as a missing
    // one.
    QCOMPARE(reported, problems);
}

QTEST_MAIN(tst_scheduleAssembly)
#include "tst_scheduleAssembly.moc"
