#include "ds18b20.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include "debugComponent.h"
#include "platform.h"
#include "repeatedFailure.h"
#include "xmlConfig.h"

namespace
{
const QString devicesPath = QStringLiteral("/sys/bus/w1/devices");

// The driver's file is two short lines; anything longer is not a conversion
// result, so a runaway file cannot make us read it all into memory.
const qint64 maxFileBytes = 4096;

// The temperature after "t=" in the second line, in degrees Celsius.
bool parseTemperature(const QStringList &lines, double *celsius)
{
    if (lines.size() < 2)
        return false;
    const int at = lines.at(1).indexOf(QLatin1String("t="));
    if (at < 0)
        return false;
    bool ok = false;
    const qlonglong milli = lines.at(1).mid(at + 2).trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    *celsius = milli / 1000.0;
    return true;
}

// A bus slave is one directory entry: a configured name that climbs out of the
// bus directory or into another one names a file that is no sensor.
bool isSlaveName(const QString &id)
{
    return !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..");
}
} // namespace

ds18b20::ds18b20(datastore *centralDataStore, QList<interface *> *ifList, QObject *parent)
    : instrument(centralDataStore, ifList, parent), sampleTimer(nullptr), sampleInterval(5000)
{
    name = QStringLiteral("ds18b20");
    storagePrepend = name;
    debug->configure(QStringLiteral("DS18B20"), 10001, -1);
}

QStringList ds18b20::configKeys() const
{
    return instrument::configKeys() + QStringList { QStringLiteral("device"), QStringLiteral("sampleperiod") };
}

void ds18b20::configureInstrument(QDomElement element)
{
    for (const QDomElement &child : xmlConfig::children(element)) {
        const QString key = xmlConfig::tag(child);
        if (key == QLatin1String("device"))
            sensorID = child.text();
        else if (key == QLatin1String("sampleperiod")) {
            QString problem;
            sampleInterval = xmlConfig::readPositiveMs(child, sampleInterval, &problem);
            debug->logProblem(problem);
        }
    }
}

void ds18b20::start()
{
    listOneWireDevices();
    configureInstrument(configXML);
    sampleTimer = new QTimer(this);
    sampleTimer->setInterval(sampleInterval);
    connect(sampleTimer, &QTimer::timeout, this, &ds18b20::takeSample);
    sampleTimer->start();
    takeSample();
}

void ds18b20::listOneWireDevices()
{
    debug->log(QStringLiteral("The following one-wire addresses are available (they may not all be DS18B20s)"));
    // The bus lists its slaves as symbolic links; System keeps dangling ones.
    const QDir devices(platform::path(devicesPath));
    // Filtered here: a name filter would build a regular expression engine just for this.
    const QStringList found = devices.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : found) {
        if (entry.startsWith(QLatin1String("28")))
            debug->log(entry);
    }
}

void ds18b20::takeSample()
{
    const QString path = platform::path(devicesPath + QStringLiteral("/%1/w1_slave").arg(sensorID));
    QFile file(path);
    if (!isSlaveName(sensorID) || !file.open(QIODevice::ReadOnly)) {
        readFailure->failed(QStringLiteral("Failed to read ") + path);
        return;
    }
    const QByteArray data = file.read(maxFileBytes);
    file.close();
    if (data.isEmpty()) {
        readFailure->failed(QStringLiteral("Failed to read any data"));
        return;
    }

    // With an explicit size, so that a NUL byte does not end the text.
    const QStringList lines = QString::fromLatin1(data.constData(), data.size()).split(QLatin1Char('\n'));
    if (!lines.first().contains(QLatin1String("YES"))) {
        readFailure->failed(QStringLiteral("Checksum incorrect"));
        return;
    }
    double celsius = 0.0;
    if (parseTemperature(lines, &celsius)) {
        readFailure->succeeded();
        decoderResult(QStringLiteral("temperature"), celsius);
    }
}
