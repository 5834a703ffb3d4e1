#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "childSignal.h"
#include "systemProcess.h"

// The real program on a virtual X server: its window is the touch screen's
// 800 by 480, or the whole screen with -fs.
class tst_window : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void windowSize_data();
    void windowSize();

private:
    // The size of the program's top-level window, or an empty size while there is none.
    QSize hestavarWindow();

    QProcess xServer;
    QString display;
};

void tst_window::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
        QSKIP("Xvfb and xwininfo are needed (scripts/setup installs them)");
    // -displayfd lets the server pick a free display and tell us which.
    xServer.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    QVERIFY(xServer.waitForStarted(10000));
    QByteArray number;
    QTRY_VERIFY_WITH_TIMEOUT((number += xServer.readAllStandardOutput()).contains('\n'), 20000);
    display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
}

void tst_window::cleanupTestCase()
{
    childSignal::stop(xServer);
}

QSize tst_window::hestavarWindow()
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"),
        { QStringLiteral("-display"), display, QStringLiteral("-root"), QStringLiteral("-tree") });
    if (!info.waitForFinished(10000))
        return QSize();
    static const QRegularExpression line(QStringLiteral("\\(\"hestavar\" \"Hestavar\"\\)\\s+(\\d+)x(\\d+)\\+"));
    const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(info.readAllStandardOutput()));
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}

void tst_window::windowSize_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QSize>("size");
    QTest::newRow("windowed") << QStringList() << QSize(800, 480);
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
    QTRY_COMPARE_WITH_TIMEOUT(hestavarWindow(), size, 20000);

    int exitCode = -1;
    QVERIFY(program.terminate(10000, &exitCode));
    QCOMPARE(exitCode, 0);
}

QTEST_MAIN(tst_window)
#include "tst_window.moc"
