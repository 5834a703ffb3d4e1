/*
 * Drives the sensor through a fake sysfs tree: an environment variable points it at a temporary
 * folder in which the tests plant w1_slave files. Starting the sensor lists the bus and takes a
 * first sample before it returns, so most checks follow directly, without an event loop. Results
 * are read from a signal spy and failures from the captured log. The last tests turn to the writer
 * that produces the files, since the others rely on its format and checksum.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "captureDebugClient.h"
#include "debugComponent.h"
#include "ds18b20.h"
#include "repeatedFailure.h"
#include "w1SlaveWriter.h"
#include "xmlElement.h"

namespace
{
const QString sensorId = QStringLiteral("28-0316a2795bff");
}

class tst_ds18b20 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void sample_data();
    void sample();
    void missingDevicePath();
    void deviceNameOutsideTheBus_data();
    void deviceNameOutsideTheBus();
    void listsOnlyFamily28Entries();
    void samplesEveryPeriod();
    void faultForAnHourLogsAHandful_data();
    void faultForAnHourLogsAHandful();
    void writerFormat_data();
    void writerFormat();
    void crcOfKnownScratchpad();

private:
    // Keeps the spy with the sensor it watches. Members are destroyed in reverse order, so the spy
    // goes before the sensor.
    struct running {
        std::unique_ptr<ds18b20> sensor;
        std::unique_ptr<QSignalSpy> spy;
    };
    running startSensor(const QString &children);
    void writeRaw(const QByteArray &content);

    std::unique_ptr<QTemporaryDir> root;
    captureDebugClient log;
};

// Each row gets an empty folder, and replacing the pointer deletes the previous one with its
// files. The variable has to be set before a sensor starts, or the sensor would look at the
// machine's own bus.
void tst_ds18b20::init()
{
    root.reset(new QTemporaryDir());
    QVERIFY(root->isValid());
    qputenv("HESTAVAR_SYSROOT", root->path().toLocal8Bit());
    log.clear();
}

void tst_ds18b20::cleanup()
{
    qunsetenv("HESTAVAR_SYSROOT");
}

// The order matters: the log client comes before configure(), and the spy before start(), because
// start() already emits the first result and a later spy would miss it.
tst_ds18b20::running tst_ds18b20::startSensor(const QString &children)
{
    running r;
    r.sensor.reset(new ds18b20(nullptr, nullptr));
    r.sensor->debug->registerWithClient(&log);
    r.sensor->configure(xmlElement(QStringLiteral("<instrument type='ds18b20'>%1</instrument>").arg(children)));
    r.spy.reset(new QSignalSpy(r.sensor.get(), &instrument::resultAvailable));
    r.sensor->start();
    return r;
}

// Writes the bytes untouched, which lets a row hold content the writer would not produce. The file
// is closed when the function returns, so the data is on disk before the sensor reads it.
void tst_ds18b20::writeRaw(const QByteArray &content)
{
    const QString dir = w1SlaveWriter(root->path()).sensorDirectory(sensorId);
    QVERIFY(QDir().mkpath(dir));
    QFile file(dir + QStringLiteral("/w1_slave"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The rows fall into three groups: a published value, a failure with a message, and a file that
// passes the YES check but holds no usable number. The last group must stay silent and publish
// nothing.
void tst_ds18b20::sample_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message"); // expected failure message, empty for none
    QTest::addColumn<bool>("published");
    QTest::addColumn<double>("celsius");

    const QString none;
    QTest::newRow("room temperature") << w1SlaveWriter::content(23.125) << none << true << 23.125;
    QTest::newRow("below zero") << w1SlaveWriter::content(-1.25) << none << true << -1.25;
    QTest::newRow("power-on value is not filtered") << w1SlaveWriter::content(85.0) << none << true << 85.0;
    QTest::newRow("crc NO") << w1SlaveWriter::content(21.0, false) << QStringLiteral("Checksum incorrect") << false
                            << 0.0;
    // The match on YES is case-sensitive, so this counts as a bad checksum even though a
    // temperature follows.
    QTest::newRow("yes in lower case") << QByteArray("00 : crc=00 yes\n00 t=1000\n")
                                       << QStringLiteral("Checksum incorrect") << false << 0.0;
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("Failed to read any data") << false << 0.0;
    QTest::newRow("no newline at end") << QByteArray("crc=57 YES\n72 t=23125") << none << true << 23.125;
    QTest::newRow("first line only") << QByteArray("crc=57 YES") << none << false << 0.0;
    QTest::newRow("second line without t=") << QByteArray("crc=57 YES\n72 01 4b\n") << none << false << 0.0;
    QTest::newRow("t= not a number") << QByteArray("crc=57 YES\nt=abc\n") << none << false << 0.0;
    QTest::newRow("t= empty") << QByteArray("crc=57 YES\nt=\n") << none << false << 0.0;
    QTest::newRow("t= beyond 64 bits") << QByteArray("crc=57 YES\nt=99999999999999999999999\n") << none << false << 0.0;
    QTest::newRow("t= infinity") << QByteArray("crc=57 YES\nt=inf\n") << none << false << 0.0;
    // The length is passed explicitly because the first byte is zero, and a constructor that looks
    // for the terminator would yield an empty array. The minus one drops the terminator the
    // compiler adds.
    static const char binary[] = "\x00\xff\x01YES\n\x00t=\xfe\x80";
    QTest::newRow("binary") << QByteArray(binary, sizeof binary - 1) << none << false << 0.0;
    QTest::newRow("huge file") << QByteArray("YES\n") + QByteArray(1 << 20, 'x') << none << false << 0.0;
}

// The count is checked as exactly one or zero right after startup; no event loop has run, so a
// timer cannot have added a sample. The configured prefix is put directly before "temperature" in
// the key.
void tst_ds18b20::sample()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(bool, published);
    QFETCH(double, celsius);

    writeRaw(content);
    running r = startSensor(QStringLiteral("<device>%1</device><dataprepend>flow</dataprepend>").arg(sensorId));

    QCOMPARE(r.spy->count(), published ? 1 : 0);
    if (published) {
        QCOMPARE(r.spy->at(0).at(0).toString(), QStringLiteral("flowtemperature"));
        QCOMPARE(r.spy->at(0).at(1).toDouble(), celsius);
    }
    const QStringList expected = message.isEmpty() ? QStringList() : QStringList { message };
    // After the listing header and the one sensor it lists.
    QCOMPARE(log.texts().mid(2), expected);
}

void tst_ds18b20::faultForAnHourLogsAHandful_data()
{
    QTest::addColumn<int>("failEvery"); // 1: every read fails
    QTest::addColumn<QString>("first");
    QTest::newRow("sensor unplugged") << 1 << "Failed to read @path";
    QTest::newRow("checksum failing one read in ten") << 10 << "Checksum incorrect";
}

// Replays an hour of failures on a faked clock and expects exactly three lines: the first failure,
// an hourly summary and the recovery. In the row with one failure in ten, the nine good reads
// between two failures, reaching 45 s past the first, must not count as a recovery. The closing 13
// good reads, reaching 65 s, must.
void tst_ds18b20::faultForAnHourLogsAHandful()
{
    QFETCH(int, failEvery);
    QFETCH(QString, first);
    qint64 clockMs = 0;
    // The function refers to the local clockMs, so the real clock has to be put back before this
    // test's variables go.
    repeatedFailure::useClock([&clockMs]() { return clockMs; });
    w1SlaveWriter writer(root->path());
    writer.write(sensorId, 20.0);
    const QString path = writer.sensorDirectory(sensorId) + QStringLiteral("/w1_slave");
    // The long period keeps the sensor's own timer out of the way, so that the samples come from
    // the loop below. Clearing the log afterwards drops the bus listing and leaves the first
    // failure as the first line.
    running r = startSensor(QStringLiteral("<device>%1</device><sampleperiod>3600000</sampleperiod>").arg(sensorId));
    log.clear();
    // A read every 5 s for just over an hour, then a minute of good reads.
    for (int read = 1; read <= 730 + 13; ++read) {
        clockMs = qint64(read) * 5000;
        // With failEvery 1, reads 1 to 730 all fail; with 10, reads 10, 20 and so on up to 730 do,
        // which makes 73 failures. Read 730 falls at 3650 s, just past the hour.
        const bool fails = read <= 730 && read % failEvery == 0;
        if (fails && failEvery == 1)
            QFile::remove(path);
        else if (fails)
            writer.write(sensorId, 20.0, false);
        else
            writer.write(sensorId, 20.0);
        // Called by name, and on the same thread, so the sample is finished when the call returns.
        // It yields false if the sensor has no such invokable method.
        QVERIFY(QMetaObject::invokeMethod(r.sensor.get(), "takeSample"));
    }
    repeatedFailure::useClock(nullptr);

    QStringList shown;
    for (const debugMessage &m : log.messages()) {
        if (m.level <= 1)
            shown.append(m.debugData);
    }
    QVERIFY2(shown.size() <= 3,
        qPrintable(QStringLiteral("%1 lines: %2").arg(shown.size()).arg(shown.mid(0, 5).join(" | "))));
    // The temporary folder is not known when the table is built, so the row carries a placeholder
    // that is filled in here.
    const QString kind = QString(first).replace(QStringLiteral("@path"), path);
    QCOMPARE(shown.value(0), kind);
    QVERIFY2(shown.value(1).startsWith(kind + " - ") && shown.value(1).endsWith(" more times in the last hour"),
        qPrintable(shown.value(1)));
    QVERIFY2(shown.value(2).startsWith(kind + " - back after "), qPrintable(shown.value(2)));
}

// Without a device name the path has an empty part, hence the double slash in the expected
// message. The valid sensor on the bus must not be picked in its place.
void tst_ds18b20::missingDevicePath()
{
    w1SlaveWriter(root->path()).write(sensorId, 20.0);
    running r = startSensor(QString());

    const QString path = root->path() + QStringLiteral("/sys/bus/w1/devices//w1_slave");
    QVERIFY2(log.contains(QStringLiteral("Failed to read ") + path), qPrintable(log.texts().join('|')));
    QCOMPARE(r.spy->count(), 0);
    QCOMPARE(r.sensor->debug->name(), QStringLiteral("DS18B20"));
    QCOMPARE(r.sensor->debug->type(), 10001u);
}

void tst_ds18b20::deviceNameOutsideTheBus_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("fixedPath"); // where a valid-looking result file is planted

    QTest::newRow("parent directory") << QStringLiteral("..") << QStringLiteral("/sys/bus/w1/w1_slave");
    QTest::newRow("climbs out") << QStringLiteral("../../../../tmp") << QStringLiteral("/tmp/w1_slave");
    QTest::newRow("this directory") << QStringLiteral(".") << QStringLiteral("/sys/bus/w1/devices/w1_slave");
    QTest::newRow("subdirectory") << QStringLiteral("%1/sub").arg(sensorId)
                                  << QStringLiteral("/sys/bus/w1/devices/%1/sub/w1_slave").arg(sensorId);
}

// Plants a valid reading of 42 degrees exactly where the name would lead if it were followed as a
// path. For "../../../../tmp", four steps up from sys/bus/w1/devices reach the root folder, and so
// tmp/w1_slave. The sensor must publish nothing and report the name as configured, not resolved.
void tst_ds18b20::deviceNameOutsideTheBus()
{
    QFETCH(QString, device);
    QFETCH(QString, fixedPath);

    // The bus directory exists, as on a board, so `..` resolves through it.
    QVERIFY(QDir().mkpath(root->path() + QStringLiteral("/sys/bus/w1/devices")));
    const QString planted = root->path() + fixedPath;
    QVERIFY(QDir().mkpath(QFileInfo(planted).path()));
    QFile file(planted);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(w1SlaveWriter::content(42.0));
    file.close();

    running r = startSensor(QStringLiteral("<device>%1</device>").arg(device));

    QCOMPARE(r.spy->count(), 0);
    const QString path = root->path() + QStringLiteral("/sys/bus/w1/devices/%1/w1_slave").arg(device);
    QVERIFY2(log.contains(QStringLiteral("Failed to read ") + path), qPrintable(log.texts().join('|')));
}

// The entries are created out of order and must be listed sorted. Names starting with "28-" count,
// whether they are folders or links, even when the link's target does not exist; the family 10
// sensor and the bus master are left out.
void tst_ds18b20::listsOnlyFamily28Entries()
{
    const w1SlaveWriter writer(root->path());
    QVERIFY(writer.write(QStringLiteral("28-00000b"), 20.0));
    QVERIFY(writer.write(QStringLiteral("28-00000a"), 20.0));
    QVERIFY(writer.write(QStringLiteral("10-000001"), 20.0));
    const QString devices = root->path() + QStringLiteral("/sys/bus/w1/devices/");
    QVERIFY(QDir().mkpath(devices + QStringLiteral("w1_bus_master1")));
    QVERIFY(QFile::link(devices + QStringLiteral("28-00000a"), devices + QStringLiteral("28-00000c")));
    QVERIFY(QFile::link(devices + QStringLiteral("gone"), devices + QStringLiteral("28-dangling")));

    running r = startSensor(QStringLiteral("<device>28-00000a</device>"));

    const QStringList expected { QStringLiteral(
                                     "The following one-wire addresses are available (they may not all be DS18B20s)"),
        QStringLiteral("28-00000a"), QStringLiteral("28-00000b"), QStringLiteral("28-00000c"),
        QStringLiteral("28-dangling") };
    QCOMPARE(log.texts(), expected);
    QCOMPARE(r.spy->count(), 1);
    QCOMPARE(r.spy->at(0).at(0).toString(), QStringLiteral("ds18b20temperature"));
}

// The first result comes from start() itself. The file is then rewritten, and the next timed
// sample must show the new value, so the sensor has to read the file afresh.
void tst_ds18b20::samplesEveryPeriod()
{
    const w1SlaveWriter writer(root->path());
    QVERIFY(writer.write(sensorId, 40.0));
    running r = startSensor(QStringLiteral("<device>%1</device><SamplePeriod>20</SamplePeriod>").arg(sensorId));
    QCOMPARE(r.spy->count(), 1);

    QVERIFY(writer.write(sensorId, 41.5));
    QTRY_VERIFY_WITH_TIMEOUT(r.spy->count() >= 2, 10000);
    QCOMPARE(r.spy->last().at(1).toDouble(), 41.5);
}

void tst_ds18b20::writerFormat_data()
{
    QTest::addColumn<double>("celsius");
    QTest::addColumn<bool>("crcOk");
    QTest::addColumn<QString>("temperatureField");

    QTest::newRow("positive") << 23.125 << true << QStringLiteral("t=23125");
    QTest::newRow("negative") << -10.0625 << true << QStringLiteral("t=-10062");
    QTest::newRow("quantised to 1/16") << 21.3 << true << QStringLiteral("t=21312");
    QTest::newRow("clamped high") << 300.0 << true << QStringLiteral("t=125000");
    QTest::newRow("not a number") << qQNaN() << true << QStringLiteral("t=85000");
    QTest::newRow("failed crc") << 20.0 << false << QStringLiteral("t=20000");
}

// Splitting yields three parts because the text ends in a line feed; the last one is empty. The
// second line has to repeat the nine bytes of the first, trailing space included, before the
// temperature.
void tst_ds18b20::writerFormat()
{
    QFETCH(double, celsius);
    QFETCH(bool, crcOk);
    QFETCH(QString, temperatureField);

    const QStringList lines = QString::fromLatin1(w1SlaveWriter::content(celsius, crcOk)).split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(2), QString());
    const QRegularExpression first(QStringLiteral("^((?:[0-9a-f]{2} ){9}): crc=([0-9a-f]{2}) (YES|NO)$"));
    const QRegularExpressionMatch m = first.match(lines.at(0));
    QVERIFY2(m.hasMatch(), qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), m.captured(1) + temperatureField);
    QCOMPARE(m.captured(3), crcOk ? QStringLiteral("YES") : QStringLiteral("NO"));

    const QByteArray bytes = QByteArray::fromHex(m.captured(1).toLatin1());
    QCOMPARE(bytes.size(), 9);
    // The printed checksum covers the first eight bytes in good and failed rows alike. A failed
    // row differs in its ninth byte, which the check over all nine then exposes.
    QCOMPARE(m.captured(2).toUInt(nullptr, 16), uint(w1SlaveWriter::crc8(bytes.left(8))));
    // Over all nine bytes the CRC of a good scratchpad is zero.
    QCOMPARE(w1SlaveWriter::crc8(bytes) == 0, crcOk);
}

// A fixed pair of input and result. The format test compares the writer with its own crc8(), so a
// mistake common to both would pass there and is caught here.
void tst_ds18b20::crcOfKnownScratchpad()
{
    QCOMPARE(w1SlaveWriter::crc8(QByteArray::fromHex("72014b467fff0e10")), quint8(0x57));
}

QTEST_GUILESS_MAIN(tst_ds18b20)
#include "tst_ds18b20.moc"
