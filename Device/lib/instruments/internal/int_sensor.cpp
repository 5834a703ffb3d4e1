/*
 * Reads small platform files for the internal sensors and keeps one failure record per source. A
 * subclass constructor calls configure(), which stores the key prefix, then passes the same
 * element to configureSensor(). When sampling, openSource() reports success or failure to the
 * record from failuresOf().
 */
#include "int_sensor.h"

#include <QFile>

#include "configReport.h"
#include "debugComponent.h"
#include "platform.h"
#include "repeatedFailure.h"
#include "xmlConfig.h"

namespace
{
const qint64 maxLineBytes = 4096;
}

int_sensor::int_sensor() : debug(std::make_unique<debugComponent>())
{
    debug->configure(QStringLiteral("Internal sensor"), 10000, -1);
}

// Defined here because the unique_ptr members need the complete types to delete them.
int_sensor::~int_sensor() { }

sensorResultPacket int_sensor::takeSample()
{
    return sensorResultPacket();
}

void int_sensor::configure(QDomElement xml)
{
    configReport::declareKeys(xml, { QStringLiteral("storageprepend") });
    for (const QDomElement &child : xmlConfig::children(xml)) {
        if (xmlConfig::tag(child) == QLatin1String("storageprepend"))
            storagePrepend = child.text();
    }
    configureSensor(xml);
}

void int_sensor::configureSensor(QDomElement xml)
{
    Q_UNUSED(xml)
}

bool int_sensor::openSource(QFile &file, const QString &fixedPath)
{
    file.setFileName(platform::path(fixedPath));
    repeatedFailure &failure = failuresOf(fixedPath);
    if (file.open(QIODevice::ReadOnly)) {
        failure.succeeded();
        return true;
    }
    failure.failed(QStringLiteral("Failed to read ") + file.fileName(), -1, debugMessage::warning);
    return false;
}

repeatedFailure &int_sensor::failuresOf(const QString &source)
{
    // A new source starts as a null entry; later calls find the same object, so failure state
    // survives between samples.
    std::unique_ptr<repeatedFailure> &failure = unreadable[source];
    if (!failure)
        failure = std::make_unique<repeatedFailure>(debug.get());
    return *failure;
}

bool int_sensor::readFirstLine(const QString &fixedPath, QString *line)
{
    QFile file;
    if (!openSource(file, fixedPath))
        return false;
    line->clear();
    // An empty file leaves the line empty yet still returns true, so callers must check the text.
    readBoundedLine(file, line);
    file.close();
    return true;
}

bool int_sensor::readBoundedLine(QFile &file, QString *line)
{
    const QByteArray bytes = file.readLine(maxLineBytes);
    // A blank line still holds its line feed and passes; a line over maxLineBytes continues in the
    // next call.
    if (bytes.isEmpty())
        return false;
    // With an explicit size, so that a NUL byte does not end the text.
    *line = QString::fromLatin1(bytes.constData(), bytes.size());
    if (line->endsWith(QLatin1Char('\n')))
        line->chop(1);
    return true;
}
