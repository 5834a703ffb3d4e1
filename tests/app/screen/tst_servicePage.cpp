#include <QDomDocument>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <vector>

#include "datastore.h"
#include "debugComponent.h"
#include "eventLoop.h"
#include "instrument.h"
#include "mainWindow.h"
#include "timer.h"

// What the householder's service tab holds after assembly: one tab per
// instrument with a panel, in the order the configuration names them.
class tst_servicePage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tabs_data();
    void tabs();
};

void tst_servicePage::tabs_data()
{
    QTest::addColumn<QStringList>("elements"); // each instrument's element; a leading '-' means no panel
    QTest::addColumn<QStringList>("titles");

    QTest::newRow("no instruments") << QStringList() << QStringList();
    QTest::newRow("only panel-less") << QStringList({ "-<instrument><name>Sensors</name></instrument>" })
                                     << QStringList();
    QTest::newRow("in configuration order, panel-less skipped") << QStringList(
        { "<instrument><name>Boiler Card</name></instrument>", "-<instrument><name>BME</name></instrument>",
            "<instrument><name>Valve</name></instrument>" }) << QStringList({ "Boiler Card", "Valve" });
    QTest::newRow("no name key gives the class default twice")
        << QStringList({ "<instrument/>", "<instrument/>" }) << QStringList({ "Instrument", "Instrument" });
    QTest::newRow("stopped early at active false")
        << QStringList({ "<instrument><name>Card</name><active>false</active><name>Later</name></instrument>" })
        << QStringList({ "Card" });
}

void tst_servicePage::tabs()
{
    QFETCH(QStringList, elements);
    QFETCH(QStringList, titles);

    datastore store;
    debugComponent root;
    timer water(&store, QStringLiteral("waterTimer"), QString());
    timer heat(&store, QStringLiteral("heatTimer"), QString());
    mainWindow window(&store, &water, &heat);
    eventLoop assembler(&store, &root, &window, &water, &heat);
    // The timers come first and have no panel.
    assembler.addInstrument(QDomElement(), &water);
    assembler.addInstrument(QDomElement(), &heat);

    std::vector<std::unique_ptr<instrument>> made;
    for (QString text : elements) {
        const bool panel = !text.startsWith(QLatin1Char('-'));
        if (!panel)
            text.remove(0, 1);
        QDomDocument doc;
        QVERIFY(doc.setContent(text));
        made.push_back(std::make_unique<instrument>(&store, nullptr));
        if (panel)
            made.back()->control = new QWidget();
        assembler.addInstrument(doc.documentElement(), made.back().get());
    }

    auto *service = qobject_cast<QTabWidget *>(window.findChild<QTabWidget *>(QStringLiteral("tabs"))->widget(1));
    QVERIFY(service);
    QStringList shown;
    for (int i = 0; i < service->count(); ++i)
        shown << service->tabText(i);
    QCOMPARE(shown, titles);
    for (int i = 0, panel = 0; i < int(made.size()); ++i) {
        if (made[i]->control)
            QCOMPARE(service->widget(panel++), made[i]->control);
    }
}

QTEST_MAIN(tst_servicePage)
#include "tst_servicePage.moc"
