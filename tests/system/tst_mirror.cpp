/*
 * Runs two controller programs in a chain and checks that values published by the first arrive
 * unchanged in the second. Fixed files feed the source, its sample server pushes its store over
 * TCP, and the mirror takes that in and serves it again on a port of its own. The test connects to
 * both servers as a client, fills one local store from each, and compares them key by key.
 * Configuration and input files must exist before the programs start, and both servers must be
 * listening before the values are compared.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "datastore.h"
#include "datastoreElementType.h"
#include "freePort.h"
#include "interface.h"
#include "nativeTransferInstrument.h"
#include "systemProcess.h"
#include "tcpInterface.h"
#include "xmlElement.h"

namespace
{

// False as well when only part of the content was accepted. The file is closed on return, so a
// program started afterwards finds it complete.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// What the program's sample server said of `port` within 30 s: 1 it listens,
// -1 another process bound the probed port first, 0 nothing yet.
int samplerListens(systemProcess &program, quint16 port)
{
    const QString listening = QStringLiteral("TCP Sample Server now listening on port %1").arg(port);
    const QString refused = QStringLiteral("TCP Sample Server cannot listen on port %1:").arg(port);
    int said = 0;
    const auto answered = [&]() {
        const QStringList messages = program.messages();
        for (const QString &m : messages) {
            // A refusal is matched by its beginning only, since the reason follows the colon; the
            // listening line has to match in full.
            if (m == listening || m.startsWith(refused))
                said = m == listening ? 1 : -1;
        }
        return said != 0;
    };
    // `said` is written by the lambda through its reference, so a result of -1 ends the wait just
    // as 1 does.
    return QTest::qWaitFor(answered, 30000) ? said : 0;
}

// What a program's sample server sends, read into a store of the test's own.
struct storeView {
    // The instrument's configuration refers to the interface by the name "view", so the interface
    // is configured and put in the list first, and the instrument is started last.
    explicit storeView(quint16 port) : instrument(&store, &ifaces)
    {
        iface.configure(xmlElement(QStringLiteral("<interface><name>view</name><mode>client</mode><ip>127.0.0.1</ip>"
                                                  "<port>%1</port><reconnecttimeout>200</reconnecttimeout></interface>")
                .arg(port)));
        ifaces.append(&iface);
        instrument.configure(xmlElement(QStringLiteral("<instrument><interface>view</interface></instrument>")));
        instrument.start();
    }
    // The order of these members matters: the instrument is given the addresses of `store` and
    // `ifaces`, and being declared last it is destroyed first, while both still exist.
    datastore store;
    tcpInterface iface;
    QList<interface *> ifaces;
    nativeTransferInstrument instrument;
};

} // namespace

// Two real programs: the first publishes its demand keys and serves its store in
// push mode; the second mirrors it with a native transfer instrument and serves
// its own store the same way. What the test reads from both must agree.
class tst_mirror : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Registered under its name so that Qt can carry the type in queued signals; done once, before
    // the test creates any store.
    void initTestCase() { qRegisterMetaType<datastoreElementType>("datastoreElementType"); }
    void secondProgramMirrorsTheFirst();
};

void tst_mirror::secondProgramMirrorsTheFirst()
{
    const quint16 sourcePort = freeTcpPort();
    const quint16 mirrorPort = freeTcpPort();
    // Both ports are probed before either is bound, so the same number could come back twice.
    QVERIFY(sourcePort != 0 && mirrorPort != 0 && sourcePort != mirrorPort);

    QTemporaryDir sourceDir;
    QTemporaryDir mirrorDir;
    QVERIFY(sourceDir.isValid() && mirrorDir.isValid());
    const QByteArray emptyTimer("<heatingtimer></heatingtimer>");
    for (const QTemporaryDir *dir : { &sourceDir, &mirrorDir }) {
        QVERIFY(writeFile(dir->filePath("heatTimer.xml"), emptyTimer));
        QVERIFY(writeFile(dir->filePath("waterTimer.xml"), emptyTimer));
    }
    // The source's keys come from here: two named outright as the pump and boiler outputs,
    // "upstairscpu" from the prefix "upstairs" and the sensor type, and "upstairsTemperature" from
    // the name given to zone 0.
    QVERIFY(writeFile(sourceDir.filePath("config.xml"),
        QStringLiteral("<telemetrydevice>"
                       "<sampler type=\"tcp\"><port>%1</port><mode>push</mode></sampler>"
                       "<instrument type=\"controllogic\"><pumpout>upstairsPumpDemand</pumpout>"
                       "<boilerout>upstairsBoilerDemand</boilerout><period>100</period></instrument>"
                       "<instrument type=\"internal\"><period>200</period>"
                       "<sensor type=\"cpu\"><storagePrepend>upstairs</storagePrepend></sensor>"
                       "<sensor type=\"temperature\"><zone name=\"upstairsTemperature\">0</zone>"
                       "</sensor></instrument>"
                       "</telemetrydevice>")
            .arg(sourcePort)
            .toUtf8()));
    // The mirror is a client on the source's port (%1) and a server on its own (%2). It has no
    // control logic or sensors configured, so the upstairs keys can reach its store only through
    // the transfer.
    QVERIFY(writeFile(mirrorDir.filePath("config.xml"),
        QStringLiteral("<telemetrydevice>"
                       "<interface type=\"tcp\"><name>upstairs</name><mode>client</mode>"
                       "<ip>127.0.0.1</ip><port>%1</port><reconnecttimeout>300</reconnecttimeout>"
                       "</interface>"
                       "<sampler type=\"tcp\"><port>%2</port><mode>push</mode></sampler>"
                       "<instrument type=\"nativetransfer\"><interface>upstairs</interface></instrument>"
                       "</telemetrydevice>")
            .arg(sourcePort)
            .arg(mirrorPort)
            .toUtf8()));

    // The source reads its load and temperature from files of the test's own.
    QTemporaryDir sysroot;
    QVERIFY(sysroot.isValid());
    QVERIFY(QDir(sysroot.path()).mkpath(QStringLiteral("proc")));
    QVERIFY(QDir(sysroot.path()).mkpath(QStringLiteral("sys/class/thermal/thermal_zone0")));
    // A load of 0.50 over the four processors 0-3 listed below is 0.125 of the capacity, which
    // gives the 12.5 expected at the end.
    QVERIFY(writeFile(sysroot.filePath("proc/loadavg"), "0.50 0.40 0.30 1/100 1234\n"));
    QVERIFY(QDir(sysroot.path()).mkpath(QStringLiteral("sys/devices/system/cpu")));
    QVERIFY(writeFile(sysroot.filePath("sys/devices/system/cpu/online"), "0-3\n"));
    // The kernel gives zone temperatures in thousandths of a degree, so 45500 stands for 45.5.
    QVERIFY(writeFile(sysroot.filePath("sys/class/thermal/thermal_zone0/temp"), "45500\n"));

    systemProcess source(QStringLiteral(HESTAVAR_BIN));
    source.setWorkingDirectory(sourceDir.path());
    // Only the source gets the prepared tree; the mirror needs none, as it has no sensors to read.
    source.setEnvironment(QStringLiteral("HESTAVAR_SYSROOT"), sysroot.path());
    QVERIFY(source.start({ QStringLiteral("-c"), sourceDir.path() + QLatin1Char('/') }));
    systemProcess mirror(QStringLiteral(HESTAVAR_BIN));
    mirror.setWorkingDirectory(mirrorDir.path());
    QVERIFY(mirror.start({ QStringLiteral("-c"), mirrorDir.path() + QLatin1Char('/') }));
    // The ports were free when probed; seconds later another process may hold one.
    for (const int said : { samplerListens(source, sourcePort), samplerListens(mirror, mirrorPort) }) {
        // A lost port says nothing about the programs, so the test is skipped; silence from a
        // server is a failure.
        if (said < 0)
            QSKIP("Another process took a probed port before the programs bound it");
        QVERIFY2(said > 0, "a sample server said nothing of its port");
    }

    // The mirror's store gains the keys only the source publishes.
    QVERIFY(mirror.waitForMessage(QStringLiteral("Added \"upstairsPumpDemand\""), 30000));
    QVERIFY(mirror.waitForMessage(QStringLiteral("Added \"upstairsBoilerDemand\""), 30000));

    // Each view connects to one program, so the source's values are read directly and the mirror's
    // after passing through both programs.
    storeView fromSource(sourcePort);
    storeView fromMirror(mirrorPort);
    const QStringList keys = { QStringLiteral("upstairsPumpDemand"), QStringLiteral("upstairsBoilerDemand"),
        QStringLiteral("upstairscpu"), QStringLiteral("upstairsTemperature") };
    for (const QString &key : keys) {
        bool inSource = false;
        bool inMirror = false;
        // The comma expression runs the query for its effect on the flag and then tests the flag.
        // Each retry queries again, and events handled in between let new samples into the store.
        QTRY_VERIFY_WITH_TIMEOUT((fromSource.store.queryElement(key, &inSource), inSource), 20000);
        QTRY_VERIFY_WITH_TIMEOUT((fromMirror.store.queryElement(key, &inMirror), inMirror), 20000);
        const QVariant sent = fromSource.store.queryElement(key).value;
        const QVariant mirrored = fromMirror.store.queryElement(key).value;
        // The type is compared on its own because QVariants holding equal numbers of different
        // types, such as int 1 and double 1.0, can compare equal.
        QCOMPARE(mirrored.userType(), sent.userType());
        QCOMPARE(mirrored, sent);
    }
    // Agreement alone would also hold for two equally wrong values, so these two are checked
    // against the numbers worked out from the input files.
    QCOMPARE(fromMirror.store.queryElement(QStringLiteral("upstairscpu")).value, QVariant(12.5));
    QCOMPARE(fromMirror.store.queryElement(QStringLiteral("upstairsTemperature")).value.toDouble(), 45.5);

    // Starts at -1 so that the first comparison with 0 passes only if terminate() has stored a
    // code.
    int exitCode = -1;
    QVERIFY(mirror.terminate(5000, &exitCode));
    QCOMPARE(exitCode, 0);
    QVERIFY(source.terminate(5000, &exitCode));
    QCOMPARE(exitCode, 0);
}

QTEST_GUILESS_MAIN(tst_mirror)
#include "tst_mirror.moc"
