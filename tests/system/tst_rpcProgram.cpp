/*
 * Drives the program through a local receiver process that plays the ThingsBoard server. The
 * receiver starts first because its port goes into the program's configuration; after that, call()
 * writes a request to the receiver's input and picks the device's answer out of its output. The
 * calls form one session, so each sees the state the earlier ones left.
 */
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "systemProcess.h"

namespace
{
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}
} // namespace

// The whole program taking ThingsBoard RPC calls from the loopback receiver:
// the assembler hands them to the householder's commands and the answer goes
// back to the device's reply address.
class tst_rpcProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void callsAreCarriedOutAndAnswered();

private:
    // Queues a call and returns the device's answer to it.
    QJsonObject call(systemProcess &receiver, int id, const QByteArray &method, const QByteArray &params);
};

// The id is not sent. It has to equal the number under which the receiver prints the answer, so
// callers count up from 1 in the order of their calls. An answer that does not come within 15 s,
// or is no JSON object, yields an empty object.
QJsonObject tst_rpcProgram::call(systemProcess &receiver, int id, const QByteArray &method, const QByteArray &params)
{
    receiver.write("call " + method + ' ' + params + '\n');
    // The space at the end keeps call 1 from matching an answer to call 10.
    const QString prefix = QStringLiteral("RPC answer %1 ").arg(id);
    QString answer;
    if (!QTest::qWaitFor(
            [&]() {
                // The wait runs this again and again, so it reads the receiver's lines afresh each
                // time and takes the first match.
                const QStringList found = receiver.lines().filter(prefix);
                answer = found.isEmpty() ? QString() : found.first().mid(prefix.size());
                return !answer.isEmpty();
            },
            15000))
        return QJsonObject();
    return QJsonDocument::fromJson(answer.toUtf8()).object();
}

void tst_rpcProgram::callsAreCarriedOutAndAnswered()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    systemProcess receiver(QStringLiteral(RECEIVER_BIN));
    QVERIFY(receiver.start({ QStringLiteral("--token"), QStringLiteral("rpcToken") }));
    QTRY_VERIFY_WITH_TIMEOUT(!receiver.lines().isEmpty(), 10000);
    // Everything after the first colon must be the port number; any other text there converts to 0
    // and fails the next check.
    const quint16 port = quint16(receiver.lines().first().section(QLatin1Char(':'), 1).toUInt());
    QVERIFY(port != 0);
    QVERIFY(writeFile(dir.filePath(QStringLiteral("config.xml")),
        QStringLiteral("<telemetrydevice><thingsboardrpc><host>127.0.0.1:%1</host><scheme>http</scheme>"
                       "<apikey>rpcToken</apikey><retrydelay>1000</retrydelay></thingsboardrpc></telemetrydevice>")
            .arg(port)
            .toUtf8()));

    systemProcess program(QStringLiteral(HESTAVAR_BIN));
    program.setWorkingDirectory(dir.path());
    program.setEnvironment(QStringLiteral("HESTAVAR_STATE_DIR"), dir.filePath(QStringLiteral("state")));
    QVERIFY(program.start({ QStringLiteral("-c"), dir.path() + QLatin1Char('/') }));
    // Calls are queued only once the program is known to be polling this receiver.
    QVERIFY(program.waitForMessage(QStringLiteral("ThingsBoard RPC query polling 127.0.0.1:%1").arg(port)));

    const QJsonObject boosted = call(receiver, 1, "boost", R"({"service":"water"})");
    QVERIFY2(!boosted.isEmpty(), qPrintable(receiver.lines().join('\n')));
    QCOMPARE(boosted.value(QStringLiteral("water")).toObject().value(QStringLiteral("on")).toBool(), true);
    QCOMPARE(boosted.value(QStringLiteral("heating")).toObject().value(QStringLiteral("on")).toBool(), false);

    // The override lasts only while the heating schedule is on, as on the screen.
    const QJsonObject heating = call(receiver, 2, "boost", R"({"service":"heating"})");
    QCOMPARE(heating.value(QStringLiteral("heating")).toObject().value(QStringLiteral("on")).toBool(), true);
    const QJsonObject overridden = call(receiver, 3, "override", R"({"on":true})");
    QCOMPARE(overridden.value(QStringLiteral("override")).toBool(), true);

    // The whole object is compared: a query must report exactly what the last command answered,
    // with heating, water and override unchanged.
    const QJsonObject state = call(receiver, 4, "getState", "{}");
    QCOMPARE(state, overridden);

    // An unknown method still gets an answer, whose only member is the error, and the log names
    // the call by its id.
    const QJsonObject refused = call(receiver, 5, "reboot", "{}");
    QCOMPARE(refused, QJsonObject({ { QStringLiteral("error"), QStringLiteral("unknown method \"reboot\"") } }));
    QVERIFY(program.waitForMessage(QStringLiteral("RPC call 5 refused: unknown method \"reboot\"")));
    QVERIFY(program.lines().filter(QStringLiteral("rpcToken")).isEmpty());

    int exitCode = -1;
    QVERIFY(program.terminate(10000, &exitCode));
    QCOMPARE(exitCode, 0);
}

QTEST_GUILESS_MAIN(tst_rpcProgram)
#include "tst_rpcProgram.moc"
