/*
 * Checks pin access purely through files: each test calls set() or get() and then reads what was
 * left in the export, direction and value files. The tree is found through an environment variable
 * that init() points at a fresh directory, so no test sees another's leftovers. The failure tests
 * also attach a log client and compare the exact messages.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "captureDebugClient.h"
#include "debugComponent.h"
#include "gpioInterface.h"

// A sysfs GPIO tree in a temporary directory stands in for the kernel's.
class tst_gpioInterface : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void set_data();
    void set();
    void get_data();
    void get();
    void noPin();
    void missingFiles_data();
    void missingFiles();

private:
    QString gpioFile(const QString &name) const { return root->filePath(QStringLiteral("sys/class/gpio/") + name); }
    QByteArray read(const QString &name) const;
    void write(const QString &name, const QByteArray &content) const;

    QScopedPointer<QTemporaryDir> root;
};

QByteArray tst_gpioInterface::read(const QString &name) const
{
    QFile f(gpioFile(name));
    // The marker keeps an absent file apart from an empty one, which matters in noPin(), where
    // export must exist and be empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Opening for writing truncates, so the content replaces whatever init() put there, and an empty
// array leaves an empty file.
void tst_gpioInterface::write(const QString &name, const QByteArray &content) const
{
    QFile f(gpioFile(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Qt Test runs this before every test function and again for each data row. Only gpio17 is
// created, so any other pin number has no directory.
void tst_gpioInterface::init()
{
    root.reset(new QTemporaryDir());
    QVERIFY(root->isValid());
    QVERIFY(QDir(root->path()).mkpath(QStringLiteral("sys/class/gpio/gpio17")));
    write(QStringLiteral("export"), QByteArray());
    write(QStringLiteral("gpio17/direction"), "in\n");
    write(QStringLiteral("gpio17/value"), "0\n");
    // Set before the test body creates its gpioInterface, so the object never works without the
    // redirected root.
    qputenv("HESTAVAR_SYSROOT", root->path().toLocal8Bit());
}

// The digit written is value differing from invert: on with invert gives 0, off with invert gives
// 1.
void tst_gpioInterface::set_data()
{
    QTest::addColumn<bool>("value");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("on") << true << false << QByteArray("1\n");
    QTest::newRow("off") << false << false << QByteArray("0\n");
    QTest::newRow("on, inverted") << true << true << QByteArray("0\n");
    QTest::newRow("off, inverted") << false << true << QByteArray("1\n");
}

void tst_gpioInterface::set()
{
    QFETCH(bool, value);
    QFETCH(bool, invert);
    QFETCH(QByteArray, written);
    gpioInterface gpio;
    gpio.invert = invert;
    QVERIFY(gpio.set(17, value));
    QCOMPARE(read(QStringLiteral("export")), QByteArray("17\n"));
    QCOMPARE(read(QStringLiteral("gpio17/direction")), QByteArray("out\n"));
    QCOMPARE(read(QStringLiteral("gpio17/value")), written);
}

// The content is read as a number, with a 0x prefix accepted, and only 1 counts as on. Anything
// else, including text and an empty file, counts as off before the inversion, so empty with invert
// gives true.
void tst_gpioInterface::get_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<bool>("expected");
    QTest::newRow("1") << QByteArray("1\n") << false << true;
    QTest::newRow("1, inverted") << QByteArray("1\n") << true << false;
    QTest::newRow("0, inverted") << QByteArray("0\n") << true << true;
    QTest::newRow("hex 0x1") << QByteArray("0x1\n") << false << true;
    QTest::newRow("2 is not 1") << QByteArray("2\n") << false << false;
    QTest::newRow("no number") << QByteArray("high\n") << false << false;
    QTest::newRow("empty, inverted") << QByteArray() << true << true;
}

void tst_gpioInterface::get()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, invert);
    QFETCH(bool, expected);
    write(QStringLiteral("gpio17/value"), content);
    gpioInterface gpio;
    gpio.invert = invert;
    // Starts as the opposite of the expected result, so a get() that succeeds without filling it
    // in fails the comparison.
    bool value = !expected;
    QVERIFY(gpio.get(17, &value));
    QCOMPARE(value, expected);
    QCOMPARE(read(QStringLiteral("gpio17/direction")), QByteArray("in\n"));
}

// A pin of -1 means none is assigned: both calls return false, but quietly, with nothing exported
// and nothing logged.
void tst_gpioInterface::noPin()
{
    captureDebugClient log;
    gpioInterface gpio;
    gpio.debug->registerWithClient(&log);
    bool value = true;
    QVERIFY(!gpio.set(-1, true));
    QVERIFY(!gpio.get(-1, &value));
    // Still true from its initialisation, so a failed get() leaves the caller's variable alone.
    QVERIFY(value);
    QCOMPARE(read(QStringLiteral("export")), QByteArray());
    QVERIFY(log.texts().isEmpty());
}

void tst_gpioInterface::missingFiles_data()
{
    QTest::addColumn<QString>("removed");
    QTest::addColumn<int>("pin");
    QTest::addColumn<bool>("setting");
    QTest::addColumn<QString>("message");
    // Export is an ordinary file here and accepts 18, so the first step to fail is the direction,
    // for setting and reading alike.
    QTest::newRow("pin not in the kernel")
        << QString() << 18 << true << QStringLiteral("Could not set pin direction (GPIO18)");
    QTest::newRow("pin not in the kernel, reading")
        << QString() << 18 << false << QStringLiteral("Could not set pin direction (GPIO18)");
    QTest::newRow("no export file") << QStringLiteral("export") << 17 << true
                                    << QStringLiteral("Could not open export (GPIO17)");
    QTest::newRow("no value file, setting")
        << QStringLiteral("gpio17/value") << 17 << true << QStringLiteral("Could not set pin value (GPIO17)");
    QTest::newRow("no value file, reading")
        << QStringLiteral("gpio17/value") << 17 << false << QStringLiteral("Could not get pin value (GPIO17)");
}

void tst_gpioInterface::missingFiles()
{
    QFETCH(QString, removed);
    QFETCH(int, pin);
    QFETCH(bool, setting);
    QFETCH(QString, message);
    // The pin 18 rows leave this empty, as their failure comes from the missing gpio18 directory.
    if (!removed.isEmpty()) {
        // A directory in its place cannot be opened as a file, whoever runs the test.
        QVERIFY(QFile::remove(gpioFile(removed)));
        QVERIFY(QDir().mkpath(gpioFile(removed)));
    }
    // Declared before gpio, so the client outlives the object that reports to it.
    captureDebugClient log;
    gpioInterface gpio;
    gpio.debug->registerWithClient(&log);
    bool value = false;
    QVERIFY(!(setting ? gpio.set(pin, true) : gpio.get(pin, &value)));
    // Comparing the whole list also checks the count: the first failing step reports once and no
    // later step adds a message.
    QCOMPARE(log.texts(), QStringList({ message }));
}

// No widgets are involved, so a core application without a display is enough.
QTEST_GUILESS_MAIN(tst_gpioInterface)
#include "tst_gpioInterface.moc"
