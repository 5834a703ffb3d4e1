#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QTest>

#include "datastore.h"
#include "mainWindow.h"
#include "statusTable.h"
#include "timer.h"
#include "touchScreen.h"

using readings = QList<QPair<QString, double>>;
Q_DECLARE_METATYPE(readings)

namespace
{

// Every paint event's region, as the widget was asked to draw it, and the
// layout requests it received.
class paintRecorder : public QObject
{
public:
    explicit paintRecorder(QWidget *watched) { watched->installEventFilter(this); }
    QList<QRegion> regions;
    int layoutRequests = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent *>(event)->region();
        layoutRequests += event->type() == QEvent::LayoutRequest;
        return false;
    }
};

// The table as the rich-text label drew it before: the same rows in the same
// markup, in a label of the same size, font, palette and alignment.
QImage richTextTable(const statusTable *table)
{
    QString html = QStringLiteral("<table>");
    for (int row = 0; row < table->rowCount(); ++row) {
        if (!table->value(row).isEmpty())
            html += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>").arg(table->title(row), table->value(row));
        else if (!table->title(row).isEmpty())
            html += QStringLiteral("<tr><th>%1</th></tr>").arg(table->title(row));
        else
            html += QStringLiteral("<tr></tr>");
    }
    html += QStringLiteral("</table>");
    QLabel label(html);
    label.setFont(table->font());
    label.setPalette(table->palette());
    label.setAlignment(Qt::AlignCenter);
    label.setFixedSize(table->size());
    return label.grab().toImage();
}

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    }
    return count;
}

} // namespace

class tst_statusTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void looksAsBefore_data();
    void looksAsBefore();
    void repaintsOnlyChangedCells_data();
    void repaintsOnlyChangedCells();
    void geometryKeptWhenTextsChange();
    void clockTickLeavesTableAlone();

private:
    statusTable *table() const { return window->findChild<statusTable *>(QStringLiteral("statusLabel")); }
    int row(const QString &title) const;
    void showWindow();
    void write(const readings &values);

    datastore *store = nullptr;
    timer *water = nullptr;
    timer *heat = nullptr;
    mainWindow *window = nullptr;
};

void tst_statusTable::init()
{
    store = new datastore();
    water = new timer(store, QStringLiteral("waterTimer"), QString());
    heat = new timer(store, QStringLiteral("heatTimer"), QString());
    window = new mainWindow(store, water, heat);
}

void tst_statusTable::cleanup()
{
    delete window;
    delete heat;
    delete water;
    delete store;
}

int tst_statusTable::row(const QString &title) const
{
    for (int r = 0; r < table()->rowCount(); ++r) {
        if (table()->title(r) == title && !table()->value(r).isEmpty())
            return r;
    }
    return -1;
}

void tst_statusTable::showWindow()
{
    touchScreen::applyLook(window);
    window->setFixedSize(800, 480);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void tst_statusTable::write(const readings &values)
{
    for (const auto &reading : values)
        store->store(reading.first, reading.second);
}

// Pixel for pixel the table the rich-text label showed, for the texts it shows
// at start, on a working day, with unusable readings and with the widest ones.
void tst_statusTable::looksAsBefore_data()
{
    QTest::addColumn<readings>("values");
    QTest::newRow("at start") << readings();
    QTest::newRow("heating") << readings({ { "card1Flowrate2", 7.8 }, { "card1Pressure1", 1.42 },
        { "flowtemperature", 65.54 }, { "returntemperature", 52.46 }, { "SysTemperature", 22.8 },
        { "SysPressure", 1012.6 }, { "SysHumidity", 41.27 }, { "cpu", 8.42 }, { "procMem", 61230 } });
    QTest::newRow("unusable") << readings(
        { { "card1Flowrate2", qInf() }, { "flowtemperature", qQNaN() }, { "SysPressure", 1e30 } });
    QTest::newRow("widest") << readings({ { "card1Flowrate2", -999999.0 }, { "card1Flowrate1", -999999.0 },
        { "card1Pressure1", -999999.0 }, { "flowtemperature", -999999.0 }, { "returntemperature", 999999.0 },
        { "SysTemperature", -999999.0 }, { "SysPressure", -999999.0 }, { "SysHumidity", -999999.0 },
        { "cpu", -999999.0 }, { "procMem", -999999000.0 } });
}

void tst_statusTable::looksAsBefore()
{
    QFETCH(readings, values);
    showWindow();
    write(values);
    // A tick shows them.
    QTest::qWait(500);
    const QImage drawn = table()->grab().toImage();
    const QImage before = richTextTable(table());
    const int differing = differingPixels(drawn, before);
    if (differing != 0) {
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        drawn.save(QDir::temp().filePath(QStringLiteral("statusTable-%1-drawn.png").arg(name)));
        before.save(QDir::temp().filePath(QStringLiteral("statusTable-%1-before.png").arg(name)));
    }
    QVERIFY2(differing == 0,
        qPrintable(QStringLiteral("%1 pixels differ (images in %2)").arg(differing).arg(QDir::tempPath())));
}

// A reading repaints the cells whose text it changes and nothing else of the
// table; a reading that changes no shown digit repaints nothing.
void tst_statusTable::repaintsOnlyChangedCells_data()
{
    QTest::addColumn<readings>("values");
    QTest::addColumn<QStringList>("repainted");
    QTest::newRow("pressure") << readings({ { "card1Pressure1", 1.5 } }) << QStringList({ "Pressure" });
    // Without flow the power stays 0.00 kW: only flow and delta T change.
    QTest::newRow("flow temperature") << readings({ { "flowtemperature", 60.0 } })
                                      << QStringList({ "Flow", "Delta T" });
    QTest::newRow("hot water flow") << readings({ { "card1Flowrate1", 6.0 } })
                                    << QStringList({ "Hot Water", "Total Flow" });
    QTest::newRow("same digits") << readings({ { "card1Pressure1", 0.001 }, { "cpu", 0.004 } }) << QStringList();
    QTest::newRow("not a table key") << readings({ { "heatTimerOn", 1 }, { "Card1Pressure1", 2.0 } }) << QStringList();
}

void tst_statusTable::repaintsOnlyChangedCells()
{
    QFETCH(readings, values);
    QFETCH(QStringList, repainted);
    showWindow();
    // Past the first ticks, when the whole window has been drawn.
    QTest::qWait(500);
    paintRecorder paints(table());
    write(values);
    QTest::qWait(600);

    QRegion expected;
    for (const QString &title : repainted) {
        QVERIFY2(row(title) >= 0, qPrintable(title));
        expected += table()->valueRect(row(title));
    }
    QRegion painted;
    for (const QRegion &region : qAsConst(paints.regions))
        painted += region;
    QCOMPARE(painted, expected);
}

// Any text in any row leaves the table's size and every cell's place alone, so
// nothing else on the window moves or is laid out again.
void tst_statusTable::geometryKeptWhenTextsChange()
{
    showWindow();
    QTest::qWait(300);
    const QRect geometry = table()->geometry();
    QList<QRect> cells;
    for (int r = 0; r < table()->rowCount(); ++r)
        cells << table()->valueRect(r);
    const QRect tabs = window->findChild<QWidget *>(QStringLiteral("tabs"))->geometry();

    for (const double value : { 6.0, -999999.0, 12.5, qQNaN() }) {
        write({ { "card1Flowrate2", value }, { "card1Flowrate1", value }, { "flowtemperature", value },
            { "SysPressure", value }, { "procMem", value * 1000 } });
        QTest::qWait(300);
        QCOMPARE(table()->geometry(), geometry);
        for (int r = 0; r < table()->rowCount(); ++r)
            QCOMPARE(table()->valueRect(r), cells.at(r));
        QCOMPARE(window->findChild<QWidget *>(QStringLiteral("tabs"))->geometry(), tabs);
    }
    // The value cells lie inside the table and apart from each other.
    for (int r = 0; r < cells.size(); ++r) {
        QVERIFY(table()->rect().contains(cells.at(r)));
        for (int other = r + 1; other < cells.size(); ++other)
            QVERIFY(!cells.at(r).intersects(cells.at(other)));
    }
}

// The clock's new second repaints the clock, not the table beside it, and
// lays nothing out.
void tst_statusTable::clockTickLeavesTableAlone()
{
    showWindow();
    auto *clock = window->findChild<QLabel *>(QStringLiteral("clockLabel"));
    QTRY_VERIFY(clock->text() != QStringLiteral("Hello World!"));
    QTest::qWait(300);
    paintRecorder tablePaints(table());
    paintRecorder clockPaints(clock);
    paintRecorder layout(window->centralWidget());
    const QString first = clock->text();
    QTRY_VERIFY_WITH_TIMEOUT(clock->text() != first, 3000);
    QTRY_VERIFY(!clockPaints.regions.isEmpty());
    QCOMPARE(tablePaints.regions.size(), 0);
    QCOMPARE(layout.layoutRequests, 0);
}

QTEST_MAIN(tst_statusTable)
#include "tst_statusTable.moc"
