/*
 * Feeds the built-in sensors from a temporary folder that stands in for the system root, and from
 * a fake df placed first in PATH. Most tests build one sensor, call takeSample() directly and
 * compare the readings and the log; the last two run the whole instrument with its timer. Both
 * environment variables are set up before each row and put back after it, because child processes
 * and later tests see them too. The tables state what damaged input must give: usually no reading
 * and no message.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "captureDebugClient.h"
#include "debugComponent.h"
#include "int_cpuload.h"
#include "int_diskfree.h"
#include "int_processMem.h"
#include "int_temperature.h"
#include "internalInst.h"
#include "repeatedFailure.h"
#include "xmlElement.h"

namespace
{
QDomElement sensorElement(const QString &type, const QString &children = QString())
{
    return xmlElement(QStringLiteral("<sensor type='%1'>%2</sensor>").arg(type, children));
}

// Types other than "cpu" and "mem" become a temperature sensor. The disk sensor is left out
// because its tests construct it themselves, one of them with a timeout.
std::unique_ptr<int_sensor> makeSensor(const QString &type, const QDomElement &xml)
{
    if (type == QLatin1String("cpu"))
        return std::make_unique<int_cpuload>(xml);
    if (type == QLatin1String("mem"))
        return std::make_unique<int_processMem>(xml);
    return std::make_unique<int_temperature>(xml);
}

// The wanted line stands between others, with a tab and padding before the number, so the sensor
// has to find it by its label and skip the white space.
const char *statusText = "Name:\thestavar\nVmPeak:\t  300000 kB\nVmRSS:\t   51234 kB\nThreads:\t9\n";
} // namespace

// Readings in the order the sensor produced them.
using readingMap = QList<QPair<QString, double>>;
// The alias is needed here: the comma inside the template type would split the macro's argument in
// two.
Q_DECLARE_METATYPE(readingMap)

class tst_internalSensors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void fileSensors_data();
    void fileSensors();
    void loadOverProcessorsOnline_data();
    void loadOverProcessorsOnline();
    void streamWithoutSize_data();
    void streamWithoutSize();
    void sensorIdentity_data();
    void sensorIdentity();
    void diskFreeOfRealDirectory();
    void diskFreeTargetIsNeverAnOption();
    void diskFreeOfPathStartsNoProcess();
    void diskFreeWithFakeDf_data();
    void diskFreeWithFakeDf();
    void failingDfForAnHourLogsAHandful();
    void instrumentPublishesSensorKeys();
    void instrumentDefaults();

private:
    void writeFile(const QString &fixedPath, const QByteArray &content);
    void installFakeDf(const QByteArray &script);
    static readingMap readings(const sensorResultPacket &packet);

    std::unique_ptr<QTemporaryDir> root;
    // PATH as it was before the test. cleanup() restores it, and installFakeDf() builds on it
    // instead of on the current value.
    QByteArray savedPath;
    captureDebugClient log;
};

void tst_internalSensors::init()
{
    root.reset(new QTemporaryDir());
    QVERIFY(root->isValid());
    qputenv("HESTAVAR_SYSROOT", root->path().toLocal8Bit());
    savedPath = qgetenv("PATH");
    log.clear();
    // The board's four processors, so that the tables read the same on any machine.
    writeFile(QStringLiteral("/sys/devices/system/cpu/online"), "0-3\n");
}

void tst_internalSensors::cleanup()
{
    qunsetenv("HESTAVAR_SYSROOT");
    qputenv("PATH", savedPath);
}

// Creates the folders on the way and replaces a file that is already there, so a test can
// overwrite what init() wrote. A failed check leaves only this helper, not the test that called
// it.
void tst_internalSensors::writeFile(const QString &fixedPath, const QByteArray &content)
{
    const QString path = root->path() + fixedPath;
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// Puts an executable shell script where a search through PATH finds it before the system's df. The
// rest of PATH stays, so scripts can still call touch or sleep. Since the saved PATH is extended
// each time, a second call swaps the script without adding the folder again.
void tst_internalSensors::installFakeDf(const QByteArray &script)
{
    writeFile(QStringLiteral("/bin/df"), "#!/bin/sh\n" + script);
    const QString df = root->path() + QStringLiteral("/bin/df");
    QVERIFY(QFile::setPermissions(df, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", QFile::encodeName(root->path() + QStringLiteral("/bin:")) + savedPath);
}

// Pairs names and values by position and keeps order and duplicates, which a real map would lose.
// A missing value reads as 0 here, so fileSensors() compares the two list lengths separately.
readingMap tst_internalSensors::readings(const sensorResultPacket &packet)
{
    readingMap map;
    for (int i = 0; i < packet.resultName.size(); ++i)
        map.append({ packet.resultName.at(i), packet.resultData.value(i).toDouble() });
    return map;
}

// Each row puts one file in place, or leaves it missing, and gives the readings expected. A file
// that exists but holds nothing usable yields no reading and no message; only a missing file is
// reported.
void tst_internalSensors::fileSensors_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("children");
    QTest::addColumn<QString>("file"); // fixed path of the source file
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<readingMap>("expected");
    QTest::addColumn<QString>("message"); // with <root> for the sysroot

    const QString loadavg = QStringLiteral("/proc/loadavg");
    const QString status = QStringLiteral("/proc/self/status");
    const QString zone0 = QStringLiteral("/sys/class/thermal/thermal_zone0/temp");
    const QString zone3 = QStringLiteral("/sys/class/thermal/thermal_zone3/temp");
    const QString none;
    const readingMap nothing;
    static const char binary[] = "\x00\x01\xff\x80 1.0\n";

    // The load is given as a percentage of the processors online. init() lists four, so 1.00 / 4
    // gives 25, and 0.5 in the next row gives 12.5.
    QTest::newRow("load 1.0 reads 25") << "cpu" << none << loadavg << QByteArray("1.00 0.52 0.30 2/345 6789\n") << true
                                       << readingMap { { "cpu", 25.0 } } << none;
    QTest::newRow("load without line feed")
        << "cpu" << none << loadavg << QByteArray("0.5") << true << readingMap { { "cpu", 12.5 } } << none;
    QTest::newRow("prefix Pi") << "cpu"
                               << "<storagePrepend>Pi</storagePrepend>" << loadavg << QByteArray("2.0 1 1 1/1 1\n")
                               << true << readingMap { { "Picpu", 50.0 } } << none;
    QTest::newRow("load leading space") << "cpu" << none << loadavg << QByteArray(" 1.0 1 1\n") << true << nothing
                                        << none;
    QTest::newRow("load garbage") << "cpu" << none << loadavg << QByteArray("load high\n") << true << nothing << none;
    // The number is too large for a double and would become infinite; like nan below, it must not
    // be published.
    QTest::newRow("load not finite") << "cpu" << none << loadavg << QByteArray("1e999 1 1\n") << true << nothing
                                     << none;
    QTest::newRow("load nan") << "cpu" << none << loadavg << QByteArray("nan 1 1\n") << true << nothing << none;
    // The length is given explicitly because the bytes start with a zero, at which a plain string
    // would end.
    QTest::newRow("load binary") << "cpu" << none << loadavg << QByteArray(binary, sizeof binary - 1) << true << nothing
                                 << none;
    QTest::newRow("load empty") << "cpu" << none << loadavg << QByteArray() << true << nothing << none;
    QTest::newRow("load missing") << "cpu" << none << loadavg << QByteArray() << false << nothing
                                  << "Failed to read <root>/proc/loadavg";

    QTest::newRow("VmRSS") << "mem" << none << status << QByteArray(statusText) << true
                           << readingMap { { "procMem", 51234.0 } } << none;
    QTest::newRow("VmRSS last line, no line feed") << "mem" << none << status << QByteArray("Name: x\nVmRSS: 77 kB")
                                                   << true << readingMap { { "procMem", 77.0 } } << none;
    QTest::newRow("VmRSS beyond 100 lines")
        << "mem" << none << status << QByteArray("x\n").repeated(100) + "VmRSS: 5 kB\n"
        << true << nothing << none;
    QTest::newRow("VmRSS lower case") << "mem" << none << status << QByteArray("vmrss: 5 kB\n") << true << nothing
                                      << none;
    QTest::newRow("VmRSS without value") << "mem" << none << status << QByteArray("VmRSS:\n") << true << nothing
                                         << none;
    QTest::newRow("VmRSS garbage value") << "mem" << none << status << QByteArray("VmRSS: lots kB\n") << true << nothing
                                         << none;
    // A megabyte without a single line feed: the search must end without a match even when the
    // first line never does.
    QTest::newRow("status one long line")
        << "mem" << none << status << QByteArray(1 << 20, 'V') << true << nothing << none;
    QTest::newRow("status missing") << "mem" << none << status << QByteArray() << false << nothing
                                    << "Failed to read <root>/proc/self/status";

    // The file holds thousandths of a degree: 48312 becomes 48.312. The zone's name attribute
    // replaces the default key.
    QTest::newRow("named zone 0") << "temperature"
                                  << "<zone name='CoreTemp'>0</zone>" << zone0 << QByteArray("48312\n") << true
                                  << readingMap { { "CoreTemp", 48.312 } } << none;
    QTest::newRow("default zone 0") << "temperature" << none << zone0 << QByteArray("-5250\n") << true
                                    << readingMap { { "temperature", -5.25 } } << none;
    // The later element sets the zone number but, having no name, leaves the name of the earlier
    // one standing. The reading therefore comes from zone 3 under the key "a".
    QTest::newRow("later zone wins") << "temperature"
                                     << "<zone name='a'>1</zone><zone>3</zone>" << zone3 << QByteArray("40000") << true
                                     << readingMap { { "a", 40.0 } } << none;
    QTest::newRow("zone garbage") << "temperature" << none << zone0 << QByteArray("hot\n") << true << nothing << none;
    QTest::newRow("zone huge") << "temperature" << none << zone0 << QByteArray("99999999999999999999999\n") << true
                               << nothing << none;
    QTest::newRow("zone missing") << "temperature"
                                  << "<zone>3</zone>" << zone3 << QByteArray() << false << nothing
                                  << "Failed to read <root>/sys/class/thermal/thermal_zone3/temp";
}

// Creates the file only when the row says it exists, takes a single sample and compares both
// readings and log in full, so an unexpected extra message fails the row as well. The sysroot is
// filled into the expected message here because it changes with every row.
void tst_internalSensors::fileSensors()
{
    QFETCH(QString, type);
    QFETCH(QString, children);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QFETCH(readingMap, expected);
    QFETCH(QString, message);

    if (exists)
        writeFile(file, content);
    std::unique_ptr<int_sensor> sensor = makeSensor(type, sensorElement(type, children));
    sensor->debug->registerWithClient(&log);

    const sensorResultPacket packet = sensor->takeSample();
    QCOMPARE(packet.resultName.size(), packet.resultData.size());
    QCOMPARE(readings(packet), expected);
    const QStringList messages
        = message.isEmpty() ? QStringList() : QStringList { QString(message).replace("<root>", root->path()) };
    QCOMPARE(log.texts(), messages);
}

void tst_internalSensors::loadOverProcessorsOnline_data()
{
    QTest::addColumn<QByteArray>("online"); // empty: no list at all
    QTest::addColumn<QByteArray>("load");
    QTest::addColumn<double>("expected");

    QTest::newRow("eight") << QByteArray("0-7\n") << QByteArray("4.0") << 50.0;
    QTest::newRow("one") << QByteArray("0\n") << QByteArray("0.5") << 50.0;
    QTest::newRow("ranges and singles") << QByteArray("0,2-3,6\n") << QByteArray("2.0") << 50.0;
    // The fallback depends on the machine running the test, so the expected value is worked out
    // from the same system call. With 8 processors, a load of 1.0 gives 12.5.
    const double machine = 100.0 / static_cast<double>(::sysconf(_SC_NPROCESSORS_ONLN));
    QTest::newRow("list unreadable: the machine's count") << QByteArray() << QByteArray("1.0") << machine;
    QTest::newRow("list garbage: the machine's count") << QByteArray("all\n") << QByteArray("1.0") << machine;
}

// init() has already written a list, so the row without one has to remove it first.
void tst_internalSensors::loadOverProcessorsOnline()
{
    QFETCH(QByteArray, online);
    QFETCH(QByteArray, load);
    QFETCH(double, expected);

    const QString list = root->path() + QStringLiteral("/sys/devices/system/cpu/online");
    if (online.isEmpty())
        QVERIFY(QFile::remove(list));
    else
        writeFile(QStringLiteral("/sys/devices/system/cpu/online"), online);
    writeFile(QStringLiteral("/proc/loadavg"), load + " 1 1 1/1 1\n");
    int_cpuload sensor(sensorElement(QStringLiteral("cpu")));
    const readingMap values = readings(sensor.takeSample());
    QCOMPARE(values.size(), 1);
    QCOMPARE(values.first().first, QStringLiteral("cpu"));
    QVERIFY2(qFuzzyCompare(values.first().second, expected), qPrintable(QString::number(values.first().second)));
}

// One plain row for each file-reading sensor; the content is ordinary because the point is how it
// arrives.
void tst_internalSensors::streamWithoutSize_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<readingMap>("expected");

    QTest::newRow("load") << "cpu"
                          << "/proc/loadavg" << QByteArray("2.0 1 1 1/1 1\n") << readingMap { { "cpu", 50.0 } };
    QTest::newRow("VmRSS") << "mem"
                           << "/proc/self/status" << QByteArray(statusText) << readingMap { { "procMem", 51234.0 } };
    QTest::newRow("zone") << "temperature"
                          << "/sys/class/thermal/thermal_zone0/temp" << QByteArray("48312\n")
                          << readingMap { { "temperature", 48.312 } };
}

// Proc and sysfs files report a size of 0 however much they hold; a pipe
// behaves the same way, so the sensors must read until no more comes.
void tst_internalSensors::streamWithoutSize()
{
    // The pipe needs a second thread: opening it for reading blocks until a writer appears, and
    // takeSample() does that opening on this thread.
    QFETCH(QString, type);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(readingMap, expected);

    const QByteArray path = QFile::encodeName(root->path() + file);
    QVERIFY(QDir().mkpath(QFileInfo(QString::fromLocal8Bit(path)).path()));
    QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    std::thread writer([path, content]() {
        // Waits a bounded time for the sensor to open the pipe, then feeds it.
        for (int attempt = 0; attempt < 5000; ++attempt) {
            // A non-blocking open for writing fails until the other side has the pipe open. That
            // makes it a test for the reader's presence, repeated about every millisecond up to
            // 5000 times, so the thread ends even if the sensor never opens the file.
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::fcntl(fd, F_SETFL, 0);
                // Only a warning, since the test macros that return on failure belong on the test
                // thread. Closing the pipe afterwards is what tells the sensor that no more data
                // will come.
                if (::write(fd, content.constData(), size_t(content.size())) != content.size())
                    qWarning("short write to the pipe");
                ::close(fd);
                return;
            }
            ::usleep(1000);
        }
    });
    std::unique_ptr<int_sensor> sensor = makeSensor(type, sensorElement(type));
    const sensorResultPacket packet = sensor->takeSample();
    // Joined before the comparison, because a failed comparison returns from the test, and
    // destroying a thread that is still joinable ends the whole program.
    writer.join();
    QCOMPARE(readings(packet), expected);
}

void tst_internalSensors::sensorIdentity_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("children");
    QTest::addColumn<QString>("componentName");
    QTest::addColumn<uint>("componentType");

    QTest::newRow("cpu") << "cpu" << QString() << "CPU load" << 10103u;
    QTest::newRow("mem") << "mem" << QString() << "Process Memory" << 10103u;
    QTest::newRow("zone") << "temperature" << QString() << "Temperature" << 10101u;
    QTest::newRow("named zone") << "temperature"
                                << "<zone name='CoreTemp'>0</zone>"
                                << "Temperature - CoreTemp" << 10101u;
}

// Name and type are already set by the constructor, without a sample. A named zone adds its name
// to the component name, so several temperature sensors can be told apart in the log.
void tst_internalSensors::sensorIdentity()
{
    QFETCH(QString, type);
    QFETCH(QString, children);
    QFETCH(QString, componentName);
    QFETCH(uint, componentType);

    std::unique_ptr<int_sensor> sensor = makeSensor(type, sensorElement(type, children));
    QCOMPARE(sensor->debug->name(), componentName);
    QCOMPARE(sensor->debug->type(), componentType);
}

// Uses real folders, so only the range of the percentage can be checked. An entry without a name
// gets its path with "Free" added as key, hence "/Free", and both spellings of the element are
// accepted.
void tst_internalSensors::diskFreeOfRealDirectory()
{
    int_diskfree sensor(sensorElement(QStringLiteral("diskfree"),
        QStringLiteral("<filesystem name='dataFree'>%1</filesystem>"
                       "<fileSystem>/</fileSystem>")
            .arg(root->path())));
    sensor.debug->registerWithClient(&log);
    const readingMap result = readings(sensor.takeSample());
    QCOMPARE(result.size(), 2);
    QCOMPARE(result.at(0).first, QStringLiteral("dataFree"));
    QCOMPARE(result.at(1).first, QStringLiteral("/Free"));
    for (const auto &reading : result)
        QVERIFY2(reading.second > 0.0 && reading.second <= 100.0, qPrintable(QString::number(reading.second)));
    QCOMPARE(log.texts(), QStringList());
}

void tst_internalSensors::diskFreeTargetIsNeverAnOption()
{
    // The real df: as an option, --total would report every file system at once.
    int_diskfree sensor(
        sensorElement(QStringLiteral("diskfree"), QStringLiteral("<filesystem name='x'>--total</filesystem>")));
    sensor.debug->registerWithClient(&log);
    QCOMPARE(readings(sensor.takeSample()), readingMap());
    // The text was looked up as a path that does not exist, which makes df end with code 1. An
    // accepted option would have produced readings.
    QCOMPARE(log.texts(), QStringList { "df finished with code 1" });
}

void tst_internalSensors::diskFreeOfPathStartsNoProcess()
{
    // The real df's figure for the folder, then a df that only leaves a mark.
    QProcess realDf;
    // Has to run before the fake is installed, or it would be found in place of the real one. With
    // -P each file system stays on one line, which the split by fields below depends on.
    realDf.start(QStringLiteral("df"), { QStringLiteral("-P"), root->path() });
    QVERIFY(realDf.waitForFinished(5000));
    const QStringList fields = QString::fromLatin1(realDf.readAllStandardOutput())
                                   .split(QLatin1Char('\n'))
                                   .value(1)
                                   .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QVERIFY(fields.size() >= 4);
    // Field 1 is the total number of blocks and field 3 the available ones, so this is the free
    // share in percent, the figure the sensor is expected to give.
    const double byDf = fields.at(3).toDouble() / fields.at(1).toDouble() * 100.0;

    const QString mark = root->path() + QStringLiteral("/df-ran");
    // Starting this script would create the marker file, so its absence at the end shows that the
    // sensor got its figure without running df.
    installFakeDf("touch '" + mark.toLocal8Bit() + "'; exit 1\n");
    int_diskfree sensor(sensorElement(
        QStringLiteral("diskfree"), QStringLiteral("<filesystem name='dataFree'>%1</filesystem>").arg(root->path())));
    sensor.debug->registerWithClient(&log);
    const readingMap result = readings(sensor.takeSample());
    QCOMPARE(result.size(), 1);
    // Half a percentage point is allowed because the disk may be written to between the two
    // measurements.
    QVERIFY2(qAbs(result.at(0).second - byDf) < 0.5, qPrintable(QString::number(result.at(0).second)));
    QVERIFY(!QFile::exists(mark));
    QCOMPARE(log.texts(), QStringList());
}

// The script stands in for df, so its output, exit code and duration can be chosen freely.
// Failures are reported by exit code; output that cannot be read is passed over without a message,
// and so is a run that is stopped by the timeout.
void tst_internalSensors::diskFreeWithFakeDf_data()
{
    QTest::addColumn<QByteArray>("script"); // the body of the fake df
    QTest::addColumn<readingMap>("expected");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("timeoutMs");

    const QByteArray header = "echo 'Filesystem 1024-blocks Used Available Capacity Mounted on'\n";
    // 250 of 1000 blocks are available, which gives 25. The 75% column is the used share and is
    // not what the expected values follow.
    const QByteArray good = "echo '/dev/sda1 1000 750 250 75% /'\n";
    const QStringList quiet;

    QTest::newRow("one line per target") << header + good << readingMap { { "a", 25.0 }, { "b", 25.0 } } << quiet
                                         << 5000;
    QTest::newRow("header only") << header << readingMap() << quiet << 5000;
    // Good output does not count when the exit code is not zero. The message appears twice because
    // df runs once for each target.
    QTest::newRow("exit code 3") << header + good + "exit 3\n"
                                 << readingMap() << QStringList { "df finished with code 3", "df finished with code 3" }
                                 << 5000;
    // The spaces around the arguments let the pattern match "/b" as a whole word even at the end.
    // The failure of one target must not cost the other its reading.
    QTest::newRow("only the second target fails")
        << "case \" $* \" in *' /b '*) echo 'df: /b: No such file or directory' >&2; exit 1;; esac\n" + header + good
        << readingMap { { "a", 25.0 } } << QStringList { "df finished with code 1" } << 5000;
    // The total is zero, so no share can be worked out, and the line is dropped instead of divided
    // by.
    QTest::newRow("zero blocks") << header + "echo 'proc 0 0 0 - /proc'\n" << readingMap() << quiet << 5000;
    // The total is 2 to the power of 33 and the available count 2 to the power of 32, giving 50
    // percent. Numbers held in 32 bits could not represent either.
    QTest::newRow("beyond 32 bits") << header + "echo 'big 8589934592 1 4294967296 50% /'\n"
                                    << readingMap { { "a", 50.0 }, { "b", 50.0 } } << quiet << 5000;
    QTest::newRow("three fields") << header + "echo 'x 100 50'\n" << readingMap() << quiet << 5000;
    QTest::newRow("garbage numbers") << header + "echo 'x lots 1 some 5% /'\n" << readingMap() << quiet << 5000;
    QTest::newRow("binary output") << QByteArray("printf 'h\\n\\000\\377 \\001 1 \\002\\n'\n") << readingMap() << quiet
                                   << 5000;
    // A df that never ends is given up after its timeout, shortened here.
    QTest::newRow("hangs") << QByteArray("exec sleep 30\n") << readingMap() << quiet << 300;
}

// The targets are not folders found on an ordinary machine, so the sensor turns to df; for an
// existing folder it would answer without it. The timeout is passed to the constructor so that the
// hanging row ends after 300 ms.
void tst_internalSensors::diskFreeWithFakeDf()
{
    QFETCH(QByteArray, script);
    QFETCH(readingMap, expected);
    QFETCH(QStringList, messages);
    QFETCH(int, timeoutMs);

    installFakeDf(script);
    int_diskfree sensor(sensorElement(QStringLiteral("diskfree"),
                            QStringLiteral("<filesystem name='a'>/a</filesystem>"
                                           "<filesystem name='b'>/b</filesystem>")),
        timeoutMs);
    sensor.debug->registerWithClient(&log);
    QCOMPARE(readings(sensor.takeSample()), expected);
    QCOMPARE(log.texts(), messages);
}

// Takes 62 failing samples, from minute 0 to minute 61, and then a good one. As in the log of a
// long fault, only the first failure, one hourly summary and the recovery may appear.
void tst_internalSensors::failingDfForAnHourLogsAHandful()
{
    installFakeDf("exit 3\n");
    qint64 clockMs = 0;
    // The function reads the local clockMs by reference, so the real clock has to be restored
    // before the test ends.
    repeatedFailure::useClock([&clockMs]() { return clockMs; });
    int_diskfree sensor(
        sensorElement(QStringLiteral("diskfree"), QStringLiteral("<filesystem name='a'>/a</filesystem>")));
    sensor.debug->registerWithClient(&log);
    // A sample a minute on the faked clock, for an hour.
    for (int minute = 0; minute <= 61; ++minute) {
        clockMs = qint64(minute) * 60000;
        sensor.takeSample();
    }
    installFakeDf("echo 'Filesystem 1024-blocks Used Available Capacity Mounted on'\n"
                  "echo '/dev/sda1 1000 750 250 75% /'\n");
    // Moves the clock to minute 62, which is 3720 s after the first failure at 0 and the figure
    // expected in the recovery line. The summary's 60 counts the failures from minute 1 to minute
    // 60.
    clockMs += 60000;
    QCOMPARE(readings(sensor.takeSample()), (readingMap { { "a", 25.0 } }));
    repeatedFailure::useClock(nullptr);
    QCOMPARE(log.texts(),
        QStringList({ "df finished with code 3", "df finished with code 3 - 60 more times in the last hour",
            "df finished with code 3 - back after 3720 s" }));
}

// Sensors publish in the order they are configured, and the same type may appear twice. "CPU" in
// capitals and the unknown type are skipped, while the prefix set on the instrument does not reach
// the keys.
void tst_internalSensors::instrumentPublishesSensorKeys()
{
    writeFile(QStringLiteral("/proc/loadavg"), "1.0 1.0 1.0 1/1 1\n");
    writeFile(QStringLiteral("/proc/self/status"), statusText);
    writeFile(QStringLiteral("/sys/class/thermal/thermal_zone0/temp"), "48312\n");

    internalInst inst(nullptr, nullptr);
    inst.debug->registerWithClient(&log);
    inst.configure(xmlElement(QStringLiteral("<instrument type='internal'><Period>20</Period>"
                                             "<sensor type='cpu'/><sensor type='CPU'/><sensor type='unknown'/>"
                                             "<sensor type='mem'/><sensor type='cpu'/>"
                                             "<sensor type='temperature'><zone name='CoreTemp'>0</zone></sensor>"
                                             "<dataprepend>ignored</dataprepend></instrument>")));
    QSignalSpy spy(&inst, &instrument::resultAvailable);
    QVERIFY(spy.isValid());
    inst.start();
    QCOMPARE(spy.count(), 0); // the first sample comes one period after start

    // Four results are one complete round of the four accepted sensors, so their order can be read
    // from the first four signals.
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 4, 10000);
    QStringList keys;
    for (int i = 0; i < 4; ++i)
        keys.append(spy.at(i).at(0).toString());
    QCOMPARE(keys, QStringList({ "cpu", "procMem", "cpu", "CoreTemp" }));
    QCOMPARE(spy.at(3).at(1).toDouble(), 48.312);

    // The sensors log under the instrument.
    QVERIFY(QFile::remove(root->path() + QStringLiteral("/proc/loadavg")));
    QVERIFY(log.waitFor(QStringLiteral("Failed to read ") + root->path() + QStringLiteral("/proc/loadavg"), 10000));
}

// A period of 0 is not used as it stands, since such a timer would fire without a pause; the
// interval becomes 1500 ms. With no name configured, the instrument is called "internal".
void tst_internalSensors::instrumentDefaults()
{
    internalInst inst(nullptr, nullptr);
    inst.configure(xmlElement(QStringLiteral("<instrument type='internal'><period>0</period></instrument>")));
    inst.start();
    const auto *timer = inst.findChild<QTimer *>();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 1500);
    QVERIFY(timer->isActive());
    QCOMPARE(inst.debug->name(), QStringLiteral("Internal Sensors"));
    QCOMPARE(inst.debug->type(), 10100u);
    QCOMPARE(inst.name, QStringLiteral("internal"));
}

// Provides a main() with an application object but no graphical environment, which is enough for
// the timers and queued events these tests use.
QTEST_GUILESS_MAIN(tst_internalSensors)
#include "tst_internalSensors.moc"
