#ifndef EVENTREPORTER_H
#define EVENTREPORTER_H

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>

class QIODevice;

// Writes what happens in the virtual installation as one JSON object per line,
// flushed at once, so a test or a person can follow it as it happens. Every
// line carries "t" (milliseconds since the simulator started) and "event".
class eventReporter
{
public:
    explicit eventReporter(QIODevice *out);

    void ready(const QJsonObject &details);
    // `at` is when the relay changed (see now()); -1 stands for now.
    void relay(const QString &card, int channel, const QString &role, bool on, qint64 at = -1);
    void thermostat(const QString &name, bool closed, double temperature);
    // A line of the virtual GPIO chip driven to `value`.
    void gpio(int line, bool value);
    void fault(const QString &fault, bool active, QJsonObject details = QJsonObject(), qint64 at = -1);
    void command(const QString &text, bool ok, const QString &error = QString());
    void state(const QJsonObject &values);
    void error(const QString &message);
    void stopped();

    // Milliseconds since the start, as the lines give them; safe from any thread.
    qint64 now() const { return clock.elapsed(); }

private:
    void write(const QString &event, QJsonObject fields, qint64 at = -1);

    QIODevice *device;
    QElapsedTimer clock;
};

#endif
