/*
 * Drives serialInterface over a pseudo-terminal pair, so no hardware is needed: the interface
 * opens the slave by its path while the test holds the master. Each test builds its own pair and
 * interface, hands over the settings as XML through configure(), calls open(), and then judges the
 * port, the log lines and the emitted signals. Two tests begin with an open that fails and rely on
 * the interface's own retry timer, which runs because the QTRY macros keep processing events. The
 * last test changes an environment variable for the whole process and must put it back on every
 * way out.
 */
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "captureDebugClient.h"
#include "xmlElement.h"
#include "debugComponent.h"
#include "moduleLoader.h"
#include "serialInterface.h"

namespace
{

// A real pseudo-terminal pair: the interface opens the slave by name, the test
// plays the device on the master.
struct ptyPair {
    // -1 marks a descriptor that was not opened. The destructor closes values from 0 upwards, so a
    // failed openpty() leaves nothing to close.
    int master = -1;
    int slave = -1;
    QString slaveName;

    ptyPair()
    {
        // openpty() is not told the size of this buffer, so it has to be roomy for a path such as
        // /dev/pts/12.
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            slaveName = QString::fromLocal8Bit(name);
    }
    // The struct owns both descriptors, and a copy would close the same numbers twice, so keep it
    // a local that is not copied. The slave stays open here for the whole test, which keeps the
    // terminal alive while the interface itself has it closed.
    ~ptyPair()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    // The name is filled in after a successful openpty() and stays empty otherwise, so it doubles
    // as the success flag.
    bool ok() const { return !slaveName.isEmpty(); }
    termios settings() const
    {
        termios t {};
        tcgetattr(slave, &t);
        return t;
    }
};

// Lets the test look at the port the interface created.
class probeSerial : public serialInterface
{
public:
    // The cast gives null while no port exists or the stream is of another type, so check the
    // result before using it.
    QSerialPort *port() const { return qobject_cast<QSerialPort *>(stream); }
};

} // namespace

class tst_serialInterface : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs these slots in the order declared. The _data slot is no test of its own: it
    // supplies the rows with which settings() is run one by one.
    void settings_data();
    void settings();
    void openTwiceAndHandle();
    void bytesBothWays();
    void retryInModeOfFirstOpen();
    void moduleMissing();
};

void tst_serialInterface::settings_data()
{
    // Each row holds the XML keys to add and the port state they must lead to. The enum values
    // travel as int, so the columns need no extra type registration.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("flow");
    QTest::addColumn<int>("baud");

    // With no keys at all the port gets 8 data bits, no parity, one stop bit, no flow control and
    // 9600 baud. The rows below depart from this in the values they name.
    QTest::newRow("defaults") << "" << 8 << int(QSerialPort::NoParity) << int(QSerialPort::OneStop)
                              << int(QSerialPort::NoFlowControl) << 9600;
    QTest::newRow("parity E") << "<parity>E</parity>" << 8 << int(QSerialPort::EvenParity) << int(QSerialPort::OneStop)
                              << int(QSerialPort::NoFlowControl) << 9600;
    // Key names match in any letter case, and a value may be a whole word as here or a single
    // letter as in the row above.
    QTest::newRow("parity odd, 7 bits") << "<Parity>odd</Parity><DataBits>7</DataBits>" << 7
                                        << int(QSerialPort::OddParity) << int(QSerialPort::OneStop)
                                        << int(QSerialPort::NoFlowControl) << 9600;
    QTest::newRow("stop bits 1.5") << "<stopbits>1.5</stopbits>" << 8 << int(QSerialPort::NoParity)
                                   << int(QSerialPort::OneAndHalfStop) << int(QSerialPort::NoFlowControl) << 9600;
    // QSerialPort knows 5 to 8 data bits, so 9 is dropped and the default of 8 stays. The open
    // still succeeds.
    QTest::newRow("data bits 9 ignored") << "<databits>9</databits>" << 8 << int(QSerialPort::NoParity)
                                         << int(QSerialPort::OneStop) << int(QSerialPort::NoFlowControl) << 9600;
    // In Qt the number 3 is the enum value of OneAndHalfStop. Expecting OneStop here shows that
    // the text is matched against known words and not cast into the enum.
    QTest::newRow("unknown values ignored")
        << "<parity>x</parity><stopbits>3</stopbits><flow>q</flow>" << 8 << int(QSerialPort::NoParity)
        << int(QSerialPort::OneStop) << int(QSerialPort::NoFlowControl) << 9600;
    QTest::newRow("hardware flow, 2 stop, 115200")
        << "<flow>Hardware</flow><stopbits>2</stopbits><baud>115200</baud>" << 8 << int(QSerialPort::NoParity)
        << int(QSerialPort::TwoStop) << int(QSerialPort::HardwareControl) << 115200;
    QTest::newRow("software flow, space parity")
        << "<flow>s</flow><parity>space</parity>" << 8 << int(QSerialPort::SpaceParity) << int(QSerialPort::OneStop)
        << int(QSerialPort::SoftwareControl) << 9600;
}

void tst_serialInterface::settings()
{
    QFETCH(QString, keys);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, flow);
    QFETCH(int, baud);

    ptyPair pty;
    QVERIFY(pty.ok());
    probeSerial iface;
    // arg() with two arguments fills both places in one pass, so a percent sign inside the path or
    // the keys is not mistaken for a place marker.
    iface.configure(xmlElement(
        QStringLiteral("<interface type=\"serial\"><device>%1</device>%2</interface>").arg(pty.slaveName, keys)));
    QVERIFY(iface.open(QIODevice::ReadWrite));
    QSerialPort *port = iface.port();
    QVERIFY(port);
    QCOMPARE(int(port->dataBits()), dataBits);
    QCOMPARE(int(port->parity()), parity);
    QCOMPARE(int(port->stopBits()), stopBits);
    QCOMPARE(int(port->flowControl()), flow);
    QCOMPARE(port->baudRate(), baud);
    // speed() gives the configured rate, not the one in use: without a baud key it is 0 although
    // the port runs at 9600. In the 115200 row both are equal.
    QCOMPARE(iface.speed(), keys.contains(QLatin1String("baud")) ? baud : 0);
    QCOMPARE(iface.url(), pty.slaveName);
}

void tst_serialInterface::openTwiceAndHandle()
{
    ptyPair pty;
    QVERIFY(pty.ok());
    captureDebugClient log;
    serialInterface iface;
    iface.debug->registerWithClient(&log);
    iface.configure(xmlElement(QStringLiteral("<interface><device>%1</device></interface>").arg(pty.slaveName)));
    // No port exists before the first open, hence -1. canReturnHandle() is true already, as it
    // tells what this kind of interface can do and not its present state.
    QCOMPARE(iface.handle(), -1);
    QVERIFY(iface.canReturnHandle());
    QCOMPARE(iface.name(), QStringLiteral("SerialInterface"));
    QCOMPARE(iface.type(), QStringLiteral("serial"));

    // The spies must be in place before open(), because the signals counted below are emitted
    // during that call.
    QSignalSpy results(&iface, &interface::resultAvailable);
    QSignalSpy connected(&iface, &interface::interfaceConnected);
    QVERIFY(results.isValid() && connected.isValid());
    QVERIFY(iface.open(QIODevice::ReadWrite));
    // The whole list is compared, so an extra, missing or reordered message fails too. The second
    // line shows that the port is created on the first open and not by configure().
    QCOMPARE(log.texts(),
        QStringList({ QStringLiteral("Attempting to open interface."),
            QStringLiteral("Interface does not exist. Creating interface..."),
            QStringLiteral("Opening interface at ") + pty.slaveName, QStringLiteral("Opened successfully") }));
    QCOMPARE(connected.count(), 1);
    // A successful open reports twice, in this order: commsState with "Open", then commsFail with
    // 0.
    QCOMPARE(results.count(), 2);
    QCOMPARE(results.at(0), QVariantList({ QStringLiteral("commsState"), QStringLiteral("Open") }));
    QCOMPARE(results.at(1).at(0).toString(), QStringLiteral("commsFail"));
    QCOMPARE(results.at(1).at(1).toUInt(), 0u);
    QVERIFY(iface.handle() >= 0);

    // Only the log is emptied. The spies keep their counts, so the unchanged 2 and 1 below prove
    // that the second open emitted nothing.
    log.clear();
    QVERIFY(iface.open(QIODevice::ReadWrite));
    QCOMPARE(log.texts(),
        QStringList({ QStringLiteral("Attempting to open interface."), QStringLiteral("Interface is already open.") }));
    QCOMPARE(results.count(), 2);
    QCOMPARE(connected.count(), 1);
}

void tst_serialInterface::bytesBothWays()
{
    ptyPair pty;
    QVERIFY(pty.ok());
    // Raw master side, so the line discipline passes bytes through unchanged.
    termios raw = pty.settings();
    cfmakeraw(&raw);
    tcsetattr(pty.master, TCSANOW, &raw);
    // The polling loop below must not block in read(), since the interface needs the same thread's
    // event loop to send its bytes.
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);

    serialInterface iface;
    iface.configure(
        xmlElement(QStringLiteral("<interface><device>%1</device><baud>115200</baud></interface>").arg(pty.slaveName)));
    QVERIFY(iface.open(QIODevice::ReadWrite));
    QSignalSpy ready(&iface, &interface::readyRead);
    QVERIFY(ready.isValid());

    // The length is 2 + 5 + 2 = 9 bytes. Control bytes and bytes above 0x7F would show any
    // translation or stripping to 7 bits on the way.
    const QByteArray toInterface("\x01\x02hello\xAB\xCD", 9);
    QCOMPARE(::write(pty.master, toInterface.constData(), size_t(toInterface.size())), ssize_t(toInterface.size()));
    QByteArray received;
    // Bytes may arrive in pieces, so each evaluation of the condition appends what is there. The
    // macro evaluates it again after it has held, which does no harm as an empty read adds
    // nothing.
    QTRY_VERIFY_WITH_TIMEOUT((received += iface.readAll()).size() >= toInterface.size(), 10000);
    QCOMPARE(received, toInterface);
    QVERIFY(ready.count() >= 1);

    // A terminal that still processed its output would turn the newline into two characters, so
    // the exact match below also covers the raw mode.
    const QByteArray toDevice("ping\n");
    QCOMPARE(iface.write(toDevice), qint64(toDevice.size()));
    QVERIFY(iface.waitForBytesWritten(5000));
    char buf[16] = {};
    QByteArray atDevice;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&]() {
            const ssize_t n = ::read(pty.master, buf, sizeof buf);
            // With nothing to read yet, the non-blocking read() returns -1. That is no error here,
            // the next evaluation simply tries again.
            if (n > 0)
                atDevice.append(buf, int(n));
            return atDevice.size() >= toDevice.size();
        }(),
        10000);
    QCOMPARE(atDevice, toDevice);
}

void tst_serialInterface::retryInModeOfFirstOpen()
{
    ptyPair pty;
    QVERIFY(pty.ok());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A name of its own: the port's lock file is named after it.
    const QString path = dir.filePath(QStringLiteral("tty") + QFileInfo(dir.path()).fileName());

    captureDebugClient log;
    probeSerial iface;
    iface.debug->registerWithClient(&log);
    iface.configure(
        xmlElement(QStringLiteral("<interface><device>%1</device><reconnent>500</reconnent></interface>").arg(path)));
    QSignalSpy results(&iface, &interface::resultAvailable);
    QVERIFY(results.isValid());

    // ReadOnly sets this open apart from the ReadWrite of the other tests, so the mode of the
    // later retry can be recognised.
    QVERIFY(!iface.open(QIODevice::ReadOnly));
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0), QVariantList({ QStringLiteral("commsState"), QStringLiteral("Failed to open") }));
    // The value of the reconnent key is in milliseconds: 500 is logged as 0.5 seconds.
    QVERIFY(log.texts().contains(QStringLiteral("Will try again in 0.5 seconds")));
    // The reason after the prefix depends on the system, so the test asks only that there is one,
    // by comparing lengths.
    const QStringList failures = log.texts().filter(QStringLiteral("Failed to open interface - "));
    QCOMPARE(failures.size(), 1);
    QVERIFY(failures.first().size() > QStringLiteral("Failed to open interface - ").size());

    // The timer keeps trying on its own...
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("Attempting to open interface.")) >= 3, 10000);
    QVERIFY(!iface.isOpen());

    // ...and once the device appears, opens it in the mode of the first attempt.
    QVERIFY(QFile::link(pty.slaveName, path));
    // The link is created between two attempts and open() is not called again, so only the timer
    // can bring the port up.
    QTRY_VERIFY_WITH_TIMEOUT(iface.isOpen(), 10000);
    QCOMPARE(iface.port()->openMode(), QIODevice::OpenMode(QIODevice::ReadOnly));
    QCOMPARE(results.last().at(0).toString(), QStringLiteral("commsFail"));
}

// Without the serial port module no port can be made: the open fails like that
// of a missing device, with the loader's reason, and a retry finds the module
// once it is there.
void tst_serialInterface::moduleMissing()
{
    ptyPair pty;
    QVERIFY(pty.ok());
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    // Saved before the change, as both the guard and the recovery step at the end need the value.
    const QByteArray modules = qgetenv("HESTAVAR_MODULE_DIR");
    QVERIFY2(!modules.isEmpty(), "HESTAVAR_MODULE_DIR is set by ctest");
    qputenv("HESTAVAR_MODULE_DIR", QFile::encodeName(empty.path()));
    // The guard also runs when a failed check returns early. It holds modules by reference, which
    // works because modules is declared first and so destroyed last.
    const auto restore = qScopeGuard([&modules]() { qputenv("HESTAVAR_MODULE_DIR", modules); });
    QString reason;
    // Asking the loader directly yields the reason text that the interface has to repeat in its
    // log line. In a full run earlier tests have used the module already, so a loader that went on
    // serving it from memory would fail here.
    QVERIFY(!moduleLoader::entry(QStringLiteral("serialport"), "hestavarCreateSerialPort", &reason));
    QVERIFY2(reason.contains(empty.filePath(QStringLiteral("serialport.so"))), qPrintable(reason));

    captureDebugClient log;
    serialInterface iface;
    iface.debug->registerWithClient(&log);
    iface.configure(xmlElement(
        QStringLiteral("<interface><device>%1</device><reconnent>500</reconnent></interface>").arg(pty.slaveName)));
    QSignalSpy results(&iface, &interface::resultAvailable);
    QVERIFY(results.isValid());

    QVERIFY(!iface.open(QIODevice::ReadWrite));
    const QStringList attempt = { QStringLiteral("Attempting to open interface."),
        QStringLiteral("Interface does not exist. Creating interface..."),
        QStringLiteral("Opening interface at ") + pty.slaveName, QStringLiteral("Failed to open interface - ") + reason,
        QStringLiteral("Will try again in 0.5 seconds") };
    QCOMPARE(log.texts(), attempt);
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0), QVariantList({ QStringLiteral("commsState"), QStringLiteral("Failed to open") }));
    QCOMPARE(iface.handle(), -1);
    QVERIFY(!iface.isOpen());
    // url() comes from the configuration, so it is known even though no port could be made.
    QCOMPARE(iface.url(), pty.slaveName);

    // The reconnect timer retries, failing the same way...
    QTRY_VERIFY_WITH_TIMEOUT(log.texts().size() >= 2 * attempt.size(), 10000);
    // Entries 5 to 9 must repeat entries 0 to 4. The line about creating the interface is among
    // them, since a failed creation leaves no port behind.
    QCOMPARE(log.texts().mid(attempt.size(), attempt.size()), attempt);
    QVERIFY(!iface.isOpen());

    // ...until the module is there.
    qputenv("HESTAVAR_MODULE_DIR", modules);
    // No new open() and no new configure(): the next retry has to ask the loader again instead of
    // remembering the failure.
    QTRY_VERIFY_WITH_TIMEOUT(iface.isOpen(), 10000);
    QVERIFY(iface.handle() >= 0);
    QVERIFY(log.contains(QStringLiteral("Opened successfully")));
    QCOMPARE(results.last().at(0).toString(), QStringLiteral("commsFail"));
}

// A guiless main needs no display but still provides the event loop for timers and port
// notifications.
QTEST_GUILESS_MAIN(tst_serialInterface)
#include "tst_serialInterface.moc"
