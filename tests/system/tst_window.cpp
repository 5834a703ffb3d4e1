#include <QDir>
#include <QElapsedTimer>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "childSignal.h"
#include "systemProcess.h"

namespace
{

// An X server of its own on a free display; gone with the object.
class virtualScreen
{
public:
    virtualScreen(const QString &size, int dpi)
    {
        // -displayfd lets the server pick a free display and tell us which.
        QStringList args = { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), size + QStringLiteral("x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") };
        if (dpi > 0)
            args << QStringLiteral("-dpi") << QString::number(dpi);
        server.start(QStringLiteral("Xvfb"), args);
        if (!server.waitForStarted(10000))
            return;
        QByteArray number;
        QElapsedTimer waited;
        waited.start();
        while (!number.contains('\n') && waited.elapsed() < 20000 && server.state() == QProcess::Running) {
            server.waitForReadyRead(500);
            number += server.readAllStandardOutput();
        }
        if (number.contains('\n'))
            display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    }
    ~virtualScreen() { childSignal::stop(server); }

    QString display;

private:
    QProcess server;
};

// One line of the layout probe's report (tests/system/layoutProbe).
struct shownWidget {
    QString page;
    QString className;
    QString name;
    bool enabled = false;
    QString kind;
    QRect rect;
    int itemHeight = -1;

    QString describe() const
    {
        return QStringLiteral("%1 %2 \"%3\" %4x%5+%6+%7")
            .arg(page, className, name)
            .arg(rect.width())
            .arg(rect.height())
            .arg(rect.x())
            .arg(rect.y());
    }
};

struct layoutReport {
    QRect screen;
    QRect window;
    QStringList pages;
    QList<shownWidget> widgets;
    QString error;
};

QRect rectAt(const QStringList &f, int at)
{
    return QRect(f.at(at).toInt(), f.at(at + 1).toInt(), f.at(at + 2).toInt(), f.at(at + 3).toInt());
}

layoutReport readReport(const QString &path)
{
    layoutReport report;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report.error = QStringLiteral("no report in ") + path;
        return report;
    }
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QStringList f = QString::fromUtf8(raw).split(QLatin1Char(' '));
        if (f.at(0) == QLatin1String("screen") && f.size() == 5)
            report.screen = rectAt(f, 1);
        else if (f.at(0) == QLatin1String("window") && f.size() == 5)
            report.window = rectAt(f, 1);
        else if (f.at(0) == QLatin1String("page") && f.size() == 2)
            report.pages << f.at(1);
        else if (f.at(0) == QLatin1String("widget") && f.size() >= 10) {
            shownWidget w;
            w.page = f.at(1);
            w.className = f.at(2);
            w.name = f.at(3);
            w.enabled = f.at(4) == QLatin1String("1");
            w.kind = f.at(5);
            w.rect = rectAt(f, 6);
            if (f.size() > 10)
                w.itemHeight = f.at(10).toInt();
            report.widgets << w;
        }
    }
    return report;
}

bool copyExample(const QString &to)
{
    const QDir example(QStringLiteral(HESTAVAR_EXAMPLE_DIR));
    for (const QString &name : example.entryList(QDir::Files)) {
        if (!QFile::copy(example.filePath(name), QDir(to).filePath(name)))
            return false;
    }
    return true;
}

} // namespace

// The real program on a virtual X server: its window is the touch screen's
// 800 by 480, or the whole screen with -fs, and all of it lies on the panel
// whatever the dpi the screen reports.
class tst_window : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void windowSize_data();
    void windowSize();
    void fitsThePanel_data();
    void fitsThePanel();
    void touchTargets_data();
    void touchTargets();

private:
    // The size of the program's top-level window, or an empty size while there is none.
    QSize hestavarWindow();
    // The example installation full screen on an 800 x 480 screen of `dpi`,
    // every tab shown in turn by the probe; run once per dpi.
    const layoutReport &panelAt(int dpi);

    std::unique_ptr<virtualScreen> desktop;
    QString display;
    QMap<int, layoutReport> reports;
};

void tst_window::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
        QSKIP("Xvfb and xwininfo are needed (scripts/setup installs them)");
    desktop = std::make_unique<virtualScreen>(QStringLiteral("1024x768"), 0);
    QVERIFY(!desktop->display.isEmpty());
    display = desktop->display;
}

QSize tst_window::hestavarWindow()
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"),
        { QStringLiteral("-display"), display, QStringLiteral("-root"), QStringLiteral("-tree") });
    if (!info.waitForFinished(10000))
        return QSize();
    // Matches the window's class pair and the geometry after it, so `("hestavar" "Hestavar")
    // 800x480+0+0` gives 800 by 480.
    static const QRegularExpression line(QStringLiteral("\\(\"hestavar\" \"Hestavar\"\\)\\s+(\\d+)x(\\d+)\\+"));
    const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(info.readAllStandardOutput()));
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}

void tst_window::windowSize_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QSize>("size");
    QTest::newRow("windowed") << QStringList() << QSize(800, 480);
    // Full screen must equal the 1024x768 screen given to Xvfb, which differs from 800x480 so that
    // the two modes cannot be confused.
    QTest::newRow("full screen") << QStringList({ "-fs" }) << QSize(1024, 768);
    QTest::newRow("-fs after -c's value") << QStringList({ "-c", "./", "-fs" }) << QSize(1024, 768);
}

void tst_window::windowSize()
{
    QFETCH(QStringList, args);
    QFETCH(QSize, size);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    systemProcess program(QStringLiteral(HESTAVAR_BIN));
    program.setWorkingDirectory(dir.path());
    program.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setEnvironment(QStringLiteral("DISPLAY"), display);
    program.setEnvironment(QStringLiteral("HESTAVAR_SYSROOT"), dir.path());
    QVERIFY(program.start(args));
    QVERIFY(program.waitForMessage(QStringLiteral("Starting system")));
    // The start message does not prove that the window is mapped, so the size is polled; an empty
    // size just means another try.
    QTRY_COMPARE_WITH_TIMEOUT(hestavarWindow(), size, 20000);

    int exitCode = -1;
    QVERIFY(program.terminate(10000, &exitCode));
    QCOMPARE(exitCode, 0);
}

const layoutReport &tst_window::panelAt(int dpi)
{
    if (reports.contains(dpi))
        return reports[dpi];
    layoutReport &report = reports[dpi];
    virtualScreen panel(QStringLiteral("800x480"), dpi);
    QTemporaryDir dir;
    if (panel.display.isEmpty() || !dir.isValid() || !copyExample(dir.path())) {
        report.error = QStringLiteral("no screen or configuration");
        return report;
    }
    // Both services boosted, so the boxes have their widest rows.
    const qint64 end = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    const QJsonObject boost { { QStringLiteral("boost"),
        QJsonObject { { QStringLiteral("end"), double(end) }, { QStringLiteral("minutes"), 60 } } } };
    QFile state(dir.filePath(QStringLiteral("state.json")));
    if (!state.open(QIODevice::WriteOnly)
        || state.write(QJsonDocument(QJsonObject { { QStringLiteral("format"), QStringLiteral("hestavar-state") },
                                         { QStringLiteral("version"), 1 }, { QStringLiteral("override"), false },
                                         { QStringLiteral("heating"), boost }, { QStringLiteral("water"), boost } })
                   .toJson())
            < 0) {
        report.error = QStringLiteral("no state file");
        return report;
    }
    state.close();
    const QString out = dir.filePath(QStringLiteral("layout.txt"));
    systemProcess program(QStringLiteral(HESTAVAR_BIN));
    program.setWorkingDirectory(dir.path());
    program.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setEnvironment(QStringLiteral("DISPLAY"), panel.display);
    program.setEnvironment(QStringLiteral("HESTAVAR_SYSROOT"), dir.path());
    program.setEnvironment(QStringLiteral("HESTAVAR_STATE_DIR"), dir.path());
    program.setEnvironment(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(HESTAVAR_PROBE_PLUGINS));
    program.setEnvironment(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("hestavarlayoutprobe"));
    program.setEnvironment(QStringLiteral("HESTAVAR_LAYOUT_PROBE"), out);
    // The example's installer PIN: the probe types it on the Service tab's keypad.
    program.setEnvironment(QStringLiteral("HESTAVAR_PROBE_PIN"), QStringLiteral("1234"));
    if (!program.start({ QStringLiteral("-c"), dir.path() + QLatin1Char('/'), QStringLiteral("-fs") })) {
        report.error = QStringLiteral("the program did not start");
        return report;
    }
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(out) && program.running() && waited.elapsed() < 90000)
        QTest::qWait(200);
    report = readReport(out);
    int exitCode = -1;
    if (!program.terminate(20000, &exitCode) || exitCode != 0)
        report.error += QStringLiteral(" the program did not stop cleanly");
    return report;
}

void tst_window::fitsThePanel_data()
{
    QTest::addColumn<int>("dpi");
    // A desktop monitor, a 7-inch 800 x 480 panel, and a denser one.
    QTest::newRow("96 dpi") << 96;
    QTest::newRow("133 dpi") << 133;
    QTest::newRow("160 dpi") << 160;
}

void tst_window::fitsThePanel()
{
    QFETCH(int, dpi);
    const layoutReport &report = panelAt(dpi);
    QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
    QCOMPARE(report.screen, QRect(0, 0, 800, 480));
    QCOMPARE(report.window, report.screen);
    // Control, Schedule, History, Service and the Service tab's own tabs.
    QVERIFY2(report.pages.size() >= 5, qPrintable(report.pages.join(QLatin1Char(' '))));
    QStringList outside;
    for (const shownWidget &w : report.widgets) {
        if (!report.screen.contains(w.rect))
            outside << w.describe();
    }
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    // The widest rows were there: the boosts' Cancel buttons. (The alarm area
    // keeps its place whether shown or not.)
    const auto shown = [&report](const QString &name) {
        return std::any_of(
            report.widgets.cbegin(), report.widgets.cend(), [&name](const shownWidget &w) { return w.name == name; });
    };
    QVERIFY(shown(QStringLiteral("heatCancelBtn")) && shown(QStringLiteral("waterCancelBtn")));
    // The Service tab both locked (its keypad) and opened (its panels).
    QVERIFY(shown(QStringLiteral("pinEnter")));
    QVERIFY2(
        report.pages.contains(QStringLiteral("/Service/unlocked")), qPrintable(report.pages.join(QLatin1Char(' '))));
}

void tst_window::touchTargets_data()
{
    fitsThePanel_data();
}

// Everything a finger presses on every tab, each tab of a tab bar and each
// item of a drop-down list at least 44 pixels in both directions; those under
// the 48 that 9 mm make on the panel are listed.
void tst_window::touchTargets()
{
    QFETCH(int, dpi);
    const layoutReport &report = panelAt(dpi);
    QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
    QStringList small;
    QStringList under48;
    for (const shownWidget &w : report.widgets) {
        if (!w.enabled || (w.kind != QLatin1String("touch") && w.kind != QLatin1String("tab")))
            continue;
        const int least = qMin(w.rect.width(), w.rect.height());
        if (least < 44)
            small << w.describe();
        else if (least < 48)
            under48 << w.describe();
        if (w.itemHeight >= 0 && w.itemHeight < 44)
            small << w.describe() + QStringLiteral(", list items %1 high").arg(w.itemHeight);
    }
    under48.removeDuplicates();
    if (!under48.isEmpty())
        qInfo("Under 48 px: %s", qPrintable(under48.join(QStringLiteral("; "))));
    QVERIFY2(small.isEmpty(), qPrintable(small.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_window)
#include "tst_window.moc"
