#ifndef INT_SENSOR_H
#define INT_SENSOR_H

#include <QDomElement>
#include <QString>

#include <map>
#include <memory>

#include "sensorResultPacket.h"

class debugComponent;
class repeatedFailure;
class QFile;

// Base of the sensors of the internal instrument: a log component, a key
// prefix, and the reading of small platform files.
class int_sensor
{
public:
    int_sensor();
    virtual ~int_sensor();

    int_sensor(const int_sensor &) = delete;
    int_sensor &operator=(const int_sensor &) = delete;

    virtual sensorResultPacket takeSample();

    const std::unique_ptr<debugComponent> debug;
    QString storagePrepend;

protected:
    // Reads the common key, then the subclass's own.
    void configure(QDomElement xml);
    virtual void configureSensor(QDomElement xml);

    // Opens the platform file `fixedPath` (under the sysroot); logs
    // "Failed to read " and the path opened when it cannot.
    bool openSource(QFile &file, const QString &fixedPath);

    // The first line of the platform file, without its line feed.
    bool readFirstLine(const QString &fixedPath, QString *line);

    // The next line of a platform file, without its line feed, bounded so a
    // file without line feeds cannot make us read it all; false at the end.
    static bool readBoundedLine(QFile &file, QString *line);

    // The failures of one source (a platform file, a program), which repeat at
    // every sample while their cause lasts: logged when they start, summarised
    // while they last, and when the source works again.
    repeatedFailure &failuresOf(const QString &source);

private:
    std::map<QString, std::unique_ptr<repeatedFailure>> unreadable;
};

#endif
