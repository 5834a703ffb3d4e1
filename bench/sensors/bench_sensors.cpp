// Costs of the sensor paths: the BME280 compensation, the bus traffic of one
// BME280 sample on the virtual bus, and one sample of each internal sensor.
// Prints one line per figure; every loop is bounded.
#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "bme280.h"
#include "bme280Compensation.h"
#include "bme280Model.h"
#include "i2cBusServer.h"
#include "i2cBusThread.h"
#include "i2cInterface.h"
#include "int_cpuload.h"
#include "int_diskfree.h"
#include "int_processMem.h"
#include "int_temperature.h"

namespace
{

QDomElement element(const QString &xml)
{
    QDomDocument doc;
    doc.setContent(xml);
    return doc.documentElement();
}

// Times the three conversions together on one fixed calibration. The results are summed into sink
// and printed as a mean, so the optimiser can't discard the loop as unused work.
void compensation(int count)
{
    const bme280Calibration c = bme280Registers::defaultCalibration();
    double sink = 0.0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        double tFine = 0.0;
        double pascal = 0.0;
        // The mask makes the raw value climb from 519888 to 520911 and wrap at i = 1024, so inputs
        // vary but stay in a narrow band. Temperature must come first: it fills tFine, which the
        // pressure and humidity calls below take as input.
        sink += bme280Compensation::temperature(c, 519888 + (i & 1023), &tFine);
        bme280Compensation::pressure(c, 415148 + (i & 1023), tFine, &pascal);
        sink += pascal + bme280Compensation::humidity(c, 30000 + (i & 1023), tFine);
    }
    const qint64 ns = clock.nsecsElapsed();
    std::printf("%-40s %8d samples  %8.1f ns/sample  (checksum %.1f)\n", "BME280 compensation T+P+H", count,
        double(ns) / count, sink / count);
}

// Runs one instrument against a model chip served from another thread, and counts what crosses the
// bus. The server must be listening and hold the chip before the instrument starts.
void bme280Traffic(const QString &dir, int samples)
{
    bme280Model chip;
    i2cBusThread busThread;
    const QString socket = dir + QStringLiteral("/bench.sock");
    if (!busThread.start(socket)) {
        std::printf("BME280 bus traffic: virtual bus did not start\n");
        return;
    }
    busThread.server()->addDevice(bme280Model::defaultAddress, &chip);
    i2cInterface bus;
    // The socket path stands where a device name would go, so this interface reaches the server
    // started above on the same path.
    bus.configure(
        element(QStringLiteral("<interface type='i2c'><name>bus1</name><device>%1</device></interface>").arg(socket)));
    // The instrument gets a pointer to this list and finds its interface by the name bus1. Both
    // are declared before it and so outlive it.
    QList<interface *> interfaces { &bus };

    bme280 inst(nullptr, &interfaces);
    inst.setStartupPause(0);
    inst.configure(element(QStringLiteral("<instrument type='bme280'><interface>bus1</interface>"
                                          "<period>150</period></instrument>")));
    // Recording begins before start() so that the start-up transfers are captured too; atStart
    // then marks where they end.
    busThread.server()->setRecording(true);
    inst.start();
    const int atStart = busThread.server()->transfers().size();

    int published = 0;
    QObject::connect(&inst, &instrument::resultAvailable, [&published]() { ++published; });
    QElapsedTimer clock;
    clock.start();
    // Each sample is taken to emit three results, so 5 samples wait for 15 signals. The 30 second
    // limit ends the wait if they don't come.
    while (published < 3 * samples && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    const QList<i2cBusServer::transfer> all = busThread.server()->transfers();
    int bytes = 0;
    for (int i = atStart; i < all.size(); ++i)
        bytes += all.at(i).written.size() + all.at(i).read.size();
    // Start-up transfers are left out: with 12 at start and 37 in all, 5 samples give (37 - 12) /
    // 5 = 5.0 each.
    const double perSample = double(all.size() - atStart) / samples;
    std::printf("%-40s %8d transfers  %8d at start  %6.1f transfers/sample  %6.1f bytes/sample\n",
        "BME280 sample on the virtual bus", all.size() - atStart, atStart, perSample, double(bytes) / samples);
}

// The sensor is built before the clock starts, so the figure covers takeSample() alone.
template <class Sensor> void sensorSample(const char *what, const QDomElement &xml, int count)
{
    Sensor sensor(xml);
    QElapsedTimer clock;
    clock.start();
    int readings = 0;
    for (int i = 0; i < count; ++i)
        readings += sensor.takeSample().resultName.size();
    std::printf("%-40s %8d samples  %10.1f us/sample  %d readings\n", what, count,
        double(clock.nsecsElapsed()) / 1e3 / count, readings);
}

void writeFile(const QString &path, const QByteArray &content)
{
    // Opening a file for writing doesn't create missing directories, so the parent path is made
    // first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // Set before any sensor is constructed, so the sensors can find the files written below under
    // this root.
    qputenv("HESTAVAR_SYSROOT", dir.path().toLocal8Bit());
    writeFile(dir.path() + QStringLiteral("/proc/loadavg"), "0.42 0.30 0.20 1/100 42\n");
    // The 40 filler lines put 600 bytes ahead of VmRSS, so a reader must get past them to reach
    // its value.
    writeFile(dir.path() + QStringLiteral("/proc/self/status"),
        QByteArray("Name:\thestavar\n").repeated(40) + "VmRSS:\t  51234 kB\n");
    writeFile(dir.path() + QStringLiteral("/sys/class/thermal/thermal_zone0/temp"), "48312\n");

    compensation(1000000);
    bme280Traffic(dir.path(), 5);
    sensorSample<int_cpuload>("internal cpu", element(QStringLiteral("<sensor type='cpu'/>")), 2000);
    sensorSample<int_processMem>("internal mem", element(QStringLiteral("<sensor type='mem'/>")), 2000);
    sensorSample<int_temperature>(
        "internal temperature", element(QStringLiteral("<sensor type='temperature'/>")), 2000);
    sensorSample<int_diskfree>("internal diskfree (df -P, one entry)",
        element(QStringLiteral("<sensor type='diskfree'><filesystem>%1</filesystem></sensor>").arg(dir.path())), 50);
    return 0;
}
