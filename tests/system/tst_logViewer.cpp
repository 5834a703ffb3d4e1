/*
 * Runs the real controller and the real log viewer as child processes and judges them by their
 * output and exit codes alone. In the live case the controller's standard error gives the port,
 * the viewer is started on it, and the viewer's standard output gathers in one buffer that the
 * later checks search. The controller must be listening before the viewer starts, and the viewer
 * must still be connected when the controller is told to stop. The other case starts a viewer with
 * no server to reach.
 */
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "childSignal.h"

namespace
{

const int waitMs = 30000; // two sanitizer builds starting on a busy machine

// True once the needle occurs anywhere in `collected`, which keeps what earlier calls read, so
// text that has already arrived counts at once. qWaitFor handles events between tries, which lets
// QProcess take in new output.
bool waitForOutput(QProcess &process, QByteArray &collected, const QByteArray &needle, QProcess::ProcessChannel channel)
{
    return QTest::qWaitFor(
        [&]() {
            process.setReadChannel(channel);
            collected += process.readAll();
            return collected.contains(needle);
        },
        waitMs);
}

} // namespace

// The controller with its log server on, and the viewer following it live.
class tst_logViewer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void viewerFollowsTheRunningProgram();
    void viewerReportsAnUnreachableServer();
};

void tst_logViewer::viewerFollowsTheRunningProgram()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("config.xml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // Port 0 leaves the choice of a free port to run time, so the real number has to come from the
    // controller's own output.
    config.write("<telemetrydevice><logserver><port>0</port><loglevel>1</loglevel></logserver></telemetrydevice>");
    config.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HESTAVAR_POWEROFF_CMD"), QStringLiteral("true"));
    env.insert(QStringLiteral("HESTAVAR_SYSROOT"), dir.path());

    QProcess controller;
    controller.setProcessEnvironment(env);
    controller.start(QStringLiteral(HESTAVAR_BIN), { QStringLiteral("-c"), dir.path() + QLatin1Char('/') });
    QVERIFY(controller.waitForStarted(waitMs));
    QByteArray controllerErr;
    QVERIFY2(waitForOutput(controller, controllerErr, "Debug server listening on port ", QProcess::StandardError),
        controllerErr.constData());
    QVERIFY(waitForOutput(controller, controllerErr, "\n", QProcess::StandardError));
    // The newline in the pattern keeps a port number that has only partly arrived from matching as
    // a shorter one.
    const QRegularExpressionMatch port = QRegularExpression(QStringLiteral("Debug server listening on port (\\d+)\n"))
                                             .match(QString::fromLatin1(controllerErr));
    QVERIFY(port.hasMatch());

    QProcess viewer;
    viewer.start(QStringLiteral(LOGVIEWER_BIN), { QStringLiteral("127.0.0.1"), port.captured(1) });
    QVERIFY(viewer.waitForStarted(waitMs));
    QByteArray shown;
    QVERIFY2(waitForOutput(
                 viewer, shown, "Component Heating Control System / Instruments (type 0)\n", QProcess::StandardOutput),
        shown.constData());
    // These three are looked up without waiting, so the viewer must have printed them ahead of the
    // Instruments line awaited above.
    QVERIFY(shown.contains("Component Heating Control System (type 0)\n"));
    QVERIFY(shown.contains("Component Heating Control System / Data Store (type 1)\n"));
    QVERIFY(shown.contains("Component Heating Control System / Samplers (type 0)\n"));

    // A message made now reaches the viewer with its component's path.
    QVERIFY(childSignal::send(controller, SIGTERM));
    QVERIFY2(waitForOutput(
                 viewer, shown, " Heating Control System: Stop requested by signal 15\n", QProcess::StandardOutput),
        shown.constData());
    QVERIFY(controller.waitForFinished(waitMs));
    QCOMPARE(controller.exitCode(), 0);

    // The stream ends with the controller; the viewer prints the tree it rebuilt.
    QVERIFY(viewer.waitForFinished(waitMs));
    // Adds whatever the viewer printed after the last wait stopped reading; the final tree may be
    // part of it.
    shown += viewer.readAllStandardOutput();
    QCOMPARE(viewer.exitCode(), 0);
    // Two spaces of indent for each level. The literal is split inside the indent of Network,
    // which stands beside Data Store, not under it.
    QVERIFY2(shown.contains("Disconnected. Component tree:\nHeating Control System\n  Data Store\n    Alarms\n  "
                            "Network\n    Actions\n    Cleanup\n"
                            "  Samplers\n  Instruments\n"),
        shown.constData());
}

void tst_logViewer::viewerReportsAnUnreachableServer()
{
    QProcess viewer;
    // Port 1 on loopback: nothing listens there on a test machine.
    viewer.start(QStringLiteral(LOGVIEWER_BIN), { QStringLiteral("127.0.0.1"), QStringLiteral("1") });
    // Also false when the viewer could not be launched at all, so no separate wait for its start
    // is needed.
    QVERIFY(viewer.waitForFinished(waitMs));
    QCOMPARE(viewer.exitCode(), 1);
    QVERIFY(viewer.readAllStandardError().startsWith("Connection error: "));
}

QTEST_GUILESS_MAIN(tst_logViewer)
#include "tst_logViewer.moc"
