#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// render-screens writes every picture of the screen, the pages at the screen's
// size, into the directory it is given.
class tst_renderScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writesThePictures();
};

namespace
{

// Pixels near `colour`, within a small tolerance for antialiasing.
int pixelsOf(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += qAbs(c.red() - colour.red()) < 20 && qAbs(c.green() - colour.green()) < 20
                && qAbs(c.blue() - colour.blue()) < 20;
        }
    }
    return count;
}

int greenPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.green() > 150 && c.red() < 100 && c.blue() < 100;
        }
    }
    return count;
}

} // namespace

void tst_renderScreens::writesThePictures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("shots"));
    QProcess tool;
    tool.start(QStringLiteral(RENDER_SCREENS_BIN), { out, dir.filePath(QStringLiteral("no-such-config.xml")) });
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().right(2000).constData());

    const QStringList pages = { QStringLiteral("control"), QStringLiteral("schedule"), QStringLiteral("history"),
        QStringLiteral("service"), QStringLiteral("alarm") };
    QList<QImage> shots;
    for (const QString &page : pages) {
        shots.append(QImage(out + QLatin1Char('/') + page + QStringLiteral(".png")));
        QCOMPARE(shots.last().size(), QSize(800, 480));
    }
    QVERIFY(!QImage(out + QStringLiteral("/shutdown-dialog.png")).isNull());
    // Each page is a picture of its own: the tab was switched, or the alarm came.
    for (int a = 0; a < shots.size(); ++a) {
        for (int b = a + 1; b < shots.size(); ++b)
            QVERIFY2(shots.at(a) != shots.at(b), qPrintable(pages.at(a) + QStringLiteral(" = ") + pages.at(b)));
    }
    // The control page shows the lit pressure lamp, the only green on it; the
    // alarm picture has its red banner instead, and the pressure lamp is off.
    const QImage &control = shots.at(0);
    const QImage &alarm = shots.at(4);
    const QColor banner(200, 0, 0);
    QVERIFY2(greenPixels(control) > 50, qPrintable(QString::number(greenPixels(control))));
    QCOMPARE(pixelsOf(control, banner), 0);
    QVERIFY2(pixelsOf(alarm, banner) > 400 * 30, qPrintable(QString::number(pixelsOf(alarm, banner))));
    QCOMPARE(greenPixels(alarm), 0);
}

QTEST_MAIN(tst_renderScreens)
#include "tst_renderScreens.moc"
