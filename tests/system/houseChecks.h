#ifndef HOUSECHECKS_H
#define HOUSECHECKS_H

#include <QJsonObject>
#include <QList>
#include <QString>

// Small readings of the simulator's lines shared by the whole-installation tests.
namespace houseChecks
{

// How much shorter than configured a delay may look from outside: the
// controller's card polls and cycles run late on a busy machine, and a late
// poll that reports the start of a delay makes the delay look shorter.
constexpr int timingSlackMs = 1000;
// How much later than its bound a reaction may look from outside: the same
// late polls and cycles, the other way round.
constexpr int latenessSlackMs = 1500;

// Milliseconds of a line since the simulator started.
inline qint64 at(const QList<QJsonObject> &lines, int index)
{
    return static_cast<qint64>(lines.at(index).value(QStringLiteral("t")).toDouble());
}

// Milliseconds between two lines.
inline qint64 between(const QList<QJsonObject> &lines, int from, int to)
{
    return at(lines, to) - at(lines, from);
}

// Whether a relay line for `role` with state `on` lies strictly between the two positions.
inline bool relayBetween(const QList<QJsonObject> &lines, const QString &role, bool on, int from, int to)
{
    for (int i = from + 1; i < to && i < lines.size(); ++i) {
        const QJsonObject &o = lines.at(i);
        if (o.value(QStringLiteral("event")) == QStringLiteral("relay") && o.value(QStringLiteral("role")) == role
            && o.value(QStringLiteral("on")).toBool() == on)
            return true;
    }
    return false;
}

// Whether any relay line for `role` lies strictly between the two positions.
inline bool relaySwitchedBetween(const QList<QJsonObject> &lines, const QString &role, int from, int to)
{
    return relayBetween(lines, role, true, from, to) || relayBetween(lines, role, false, from, to);
}

} // namespace houseChecks

#endif
