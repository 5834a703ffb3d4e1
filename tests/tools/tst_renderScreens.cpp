#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// render-screens writes the three pictures of the screen, at the screen's size,
// into the directory it is given.
class tst_renderScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writesThePictures();
};

void tst_renderScreens::writesThePictures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("shots"));
    QProcess tool;
    tool.start(QStringLiteral(RENDER_SCREENS_BIN), { out, dir.filePath(QStringLiteral("no-such-config.xml")) });
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);

    const QImage control(out + QStringLiteral("/control.png"));
    const QImage service(out + QStringLiteral("/service.png"));
    const QImage dialog(out + QStringLiteral("/shutdown-dialog.png"));
    QCOMPARE(control.size(), QSize(800, 480));
    QCOMPARE(service.size(), QSize(800, 480));
    QVERIFY(!dialog.isNull());
    // The two pages differ (the tab was switched), and the control page shows
    // the lit pressure lamp, the only green on the screen.
    QVERIFY(control != service);
    int green = 0;
    for (int y = 0; y < control.height(); ++y) {
        for (int x = 0; x < control.width(); ++x) {
            const QColor c = control.pixelColor(x, y);
            green += c.green() > 150 && c.red() < 100 && c.blue() < 100;
        }
    }
    QVERIFY2(green > 50, qPrintable(QString::number(green)));
}

QTEST_MAIN(tst_renderScreens)
#include "tst_renderScreens.moc"
