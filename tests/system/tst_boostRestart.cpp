/*
 * Drives the graphical program from outside: a virtual X server gives it a screen, xdotool clicks
 * on it, and the results are read from its state file and its log. The server is started once and
 * its display number is kept for both the program and the clicks. Two runs of the program share
 * one temporary directory, which carries the state from the first to the second, and each run gets
 * its own fake start time.
 */
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "childSignal.h"
#include "fakeClock.h"
#include "systemProcess.h"

// The householder's view of a restart: Boost pressed on the real program's
// touch screen (a virtual X server, a pointer click), the program stopped and
// started again, and the boost still running with the end time it had.
class tst_boostRestart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void boostSurvivesRestart();

private:
    std::unique_ptr<systemProcess> startController(const QString &at);
    bool click(int x, int y);

    QProcess xServer;
    QString display;
    QTemporaryDir dir;
};

void tst_boostRestart::initTestCase()
{
    // A skip here skips the whole test case, so a machine without the tools reports no failure.
    for (const char *tool : { "Xvfb", "xdotool" })
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP("Xvfb and xdotool are needed (scripts/setup installs them)");
    const QString noFakeClock = fakeClock::unavailable();
    if (!noFakeClock.isEmpty())
        QSKIP(qPrintable(noFakeClock));
    // The touch screen's size: with -fs the window fills it exactly.
    xServer.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("800x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    QVERIFY(xServer.waitForStarted(10000));
    QByteArray number;
    // The server picks a free display and writes its number to descriptor 1; the newline shows
    // that the number is complete. The macro evaluates its expression repeatedly, so the bytes are
    // added up, not replaced: "99\n" becomes ":99".
    QTRY_VERIFY_WITH_TIMEOUT((number += xServer.readAllStandardOutput()).contains('\n'), 20000);
    display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    QVERIFY(dir.isValid());
}

void tst_boostRestart::cleanupTestCase()
{
    childSignal::stop(xServer);
}

// Returns null when the program does not start. The same directory serves as working, state and
// configuration directory in both runs.
std::unique_ptr<systemProcess> tst_boostRestart::startController(const QString &at)
{
    auto program = std::make_unique<systemProcess>(QStringLiteral(HESTAVAR_BIN));
    program->setWorkingDirectory(dir.path());
    // Replaces the offscreen default of systemProcess, which would leave nothing to click on.
    program->setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program->setEnvironment(QStringLiteral("DISPLAY"), display);
    program->setEnvironment(QStringLiteral("TZ"), QStringLiteral("UTC"));
    program->setEnvironment(QStringLiteral("HESTAVAR_STATE_DIR"), dir.path());
    program->setEnvironment(fakeClock::startingAt(at));
    if (!program->start({ QStringLiteral("-fs"), QStringLiteral("-c"), dir.path() + QLatin1Char('/') }))
        return nullptr;
    return program;
}

// Coordinates are absolute on the virtual screen. True means only that xdotool succeeded, not that
// a button was hit.
bool tst_boostRestart::click(int x, int y)
{
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    xdotool.setProcessEnvironment(env);
    xdotool.start(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
            QStringLiteral("1") });
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

void tst_boostRestart::boostSurvivesRestart()
{
    const QString statePath = dir.filePath(QStringLiteral("state.json"));
    {
        std::unique_ptr<systemProcess> first = startController(QStringLiteral("2026-12-18 08:20:00"));
        QVERIFY(first);
        QVERIFY(first->waitForMessage(QStringLiteral("Starting system")));
        // The Heating box's Boost button on the 800 x 480 Control page; the window
        // may take a moment to be mapped, so the click is repeated until it lands.
        bool boosted = false;
        // Twenty tries with 250 ms after each give the window at least 5 s. The state file is the
        // sign that a click landed.
        for (int attempt = 0; attempt < 20 && !boosted; ++attempt) {
            QVERIFY(click(330, 295));
            QTest::qWait(250);
            boosted = QFile::exists(statePath);
        }
        QVERIFY2(boosted, "Boost never pressed: no state file");
        int exitCode = -1;
        QVERIFY(first->terminate(20000, &exitCode));
        QCOMPARE(exitCode, 0);
    }
    QFile saved(statePath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QJsonObject boost = QJsonDocument::fromJson(saved.readAll())
                                  .object()
                                  .value(QStringLiteral("heating"))
                                  .toObject()
                                  .value(QStringLiteral("boost"))
                                  .toObject();
    // A missing object or key would read as 0 and fail here.
    QCOMPARE(boost.value(QStringLiteral("minutes")).toInt(), 60);

    // The boost of 60 minutes began just after 8:20 and so ends at 9:20. Restarting at 8:50 tells
    // a kept end time from a boost begun anew, which would end at 9:50.
    std::unique_ptr<systemProcess> second = startController(QStringLiteral("2026-12-18 08:50:00"));
    QVERIFY(second);
    // The whole text is compared, so both spaces before the 9 matter.
    QVERIFY(second->waitForMessage(QStringLiteral("Restored heating boost until  9:20am")));
    QVERIFY(!second->messages().contains(QStringLiteral("Restored water boost until  9:20am")));
    int exitCode = -1;
    QVERIFY(second->terminate(20000, &exitCode));
    QCOMPARE(exitCode, 0);
}

QTEST_GUILESS_MAIN(tst_boostRestart)
#include "tst_boostRestart.moc"
