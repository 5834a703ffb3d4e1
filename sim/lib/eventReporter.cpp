/*
 * Turns each kind of event into one JSON line on the device given at construction. The public
 * calls only gather the fields of their event; each ends in write(), which adds the time and the
 * event name and sends the line. The clock starts in the constructor, so times count from the
 * creation of this object. The device is borrowed and has to stay valid as long as events are
 * reported.
 */
#include "eventReporter.h"

#include <QIODevice>
#include <QJsonDocument>

#include <cstdio>

eventReporter::eventReporter(QIODevice *out) : device(out)
{
    clock.start();
}

void eventReporter::ready(const QJsonObject &details)
{
    write(QStringLiteral("ready"), details);
}

void eventReporter::relay(const QString &card, int channel, const QString &role, bool on, qint64 at)
{
    write(QStringLiteral("relay"),
        { { QStringLiteral("card"), card }, { QStringLiteral("channel"), channel }, { QStringLiteral("role"), role },
            { QStringLiteral("on"), on } },
        at);
}

void eventReporter::gpio(int line, bool value)
{
    write(QStringLiteral("gpio"), { { QStringLiteral("line"), line }, { QStringLiteral("on"), value } });
}

void eventReporter::thermostat(const QString &name, bool closed, double temperature)
{
    // Rounds to hundredths of a degree: 20.456 becomes 2045.6, then 2046, then 20.46.
    write(QStringLiteral("thermostat"),
        { { QStringLiteral("name"), name }, { QStringLiteral("closed"), closed },
            { QStringLiteral("temperature"), qRound(temperature * 100.0) / 100.0 } });
}

void eventReporter::fault(const QString &fault, bool active, QJsonObject details, qint64 at)
{
    // `details` is a copy, so the caller's object stays as it was; keys of the same name in it are
    // overwritten.
    details.insert(QStringLiteral("fault"), fault);
    details.insert(QStringLiteral("active"), active);
    write(QStringLiteral("fault"), details, at);
}

void eventReporter::command(const QString &text, bool ok, const QString &error)
{
    QJsonObject fields { { QStringLiteral("command"), text }, { QStringLiteral("ok"), ok } };
    if (!ok)
        fields.insert(QStringLiteral("error"), error);
    write(QStringLiteral("command"), fields);
}

void eventReporter::state(const QJsonObject &values)
{
    write(QStringLiteral("state"), values);
}

void eventReporter::error(const QString &message)
{
    write(QStringLiteral("error"), { { QStringLiteral("message"), message } });
}

void eventReporter::stopped()
{
    write(QStringLiteral("stopped"), QJsonObject());
}

void eventReporter::write(const QString &event, QJsonObject fields, qint64 at)
{
    // Zero is a valid time, so only a negative `at` is replaced by the current one.
    fields.insert(QStringLiteral("t"), at >= 0 ? at : now());
    fields.insert(QStringLiteral("event"), event);
    // Compact JSON has no line breaks of its own, so the newline marks the end of the event.
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
    // Goes to stderr, because error() would write to the same device.
    if (device->write(line) != line.size())
        std::fprintf(stderr, "hestavar-sim: could not write an event line: %s\n", qPrintable(device->errorString()));
}
