#include "plantInvariants.h"

#include <QJsonDocument>

#include <algorithm>

#include "houseChecks.h"

using namespace houseChecks;

const QString plantInvariants::boilerWithoutPump = QStringLiteral("boiler on while the pump is off");
const QString plantInvariants::shortOverrun = QStringLiteral("pump overrun too short");
const QString plantInvariants::shortOffTime = QStringLiteral("boiler restarted within its off time");
const QString plantInvariants::shortOnTime = QStringLiteral("boiler stopped within its on time");
const QString plantInvariants::silentThermostat = QStringLiteral("boiler on with the thermostat card silent");
const QString plantInvariants::lowPressure = QStringLiteral("boiler fired at low pressure");
const QString plantInvariants::unreadableBoilerCard = QStringLiteral("boiler fired with its card unreadable");
const QString plantInvariants::flickeringPressure = QStringLiteral("boiler fired through a flickering pressure");
const QString plantInvariants::staleFrostSensor = QStringLiteral("boiler fired for a frost sensor that cannot be read");

namespace
{

qint64 timeOf(const QJsonObject &o)
{
    return static_cast<qint64>(o.value(QStringLiteral("t")).toDouble());
}

bool isRelay(const QJsonObject &o, const QString &role)
{
    return o.value(QStringLiteral("event")) == QStringLiteral("relay") && o.value(QStringLiteral("role")) == role;
}

// Only a command that was accepted counts; for a refused one or another event the result is empty,
// which matches no command.
QString commandOf(const QJsonObject &o)
{
    return o.value(QStringLiteral("event")) == QStringLiteral("command") && o.value(QStringLiteral("ok")).toBool()
        ? o.value(QStringLiteral("command")).toString()
        : QString();
}

// Both ends are left out, and a `from` of -1 starts at the first line.
bool noteBetween(const QList<QJsonObject> &lines, const QString &note, int from, int to)
{
    const QString command = QStringLiteral("note ") + note;
    for (int i = from + 1; i < to; ++i) {
        if (commandOf(lines.at(i)) == command)
            return true;
    }
    return false;
}

// A controller started afresh knows nothing of the pressure so far.
constexpr int controllerStartMs = 5000;
// What a card answering 0xFF adds to each poll: every float is tried five times.
constexpr int garbledPollMs = 400;

} // namespace

QList<plantInvariants::violation> plantInvariants::check(const QList<QJsonObject> &lines) const
{
    QList<violation> found;
    // Frost outranks the minimum off time.
    const QList<span> frost = frostSpans(lines, lines.isEmpty() ? 0 : timeOf(lines.last()));
    const auto inFrost = [&frost](qint64 t) {
        return std::any_of(frost.cbegin(), frost.cend(), [t](const span &s) { return s.from <= t && t <= s.to; });
    };
    bool pump = false;
    bool boiler = false;
    int lastBoilerOn = -1;
    int lastBoilerOff = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonObject &o = lines.at(i);
        const bool on = o.value(QStringLiteral("on")).toBool();
        if (isRelay(o, QStringLiteral("boiler"))) {
            boiler = on;
            if (!on) {
                // Only a demand that went away must wait for the minimum on time:
                // a fault, low pressure or a stop ends a run at once.
                if (lastBoilerOn >= 0 && between(lines, lastBoilerOn, i) < lim.minOnMs - timingSlackMs
                    && onlyDemandBetween(lines, lastBoilerOn, i))
                    found.append({ shortOnTime, i,
                        QStringLiteral("%1 ms after the start, on time %2 ms")
                            .arg(between(lines, lastBoilerOn, i))
                            .arg(lim.minOnMs) });
                lastBoilerOff = i;
                continue;
            }
            lastBoilerOn = i;
            if (!pump)
                found.append({ boilerWithoutPump, i, QString() });
            if (lastBoilerOff >= 0 && between(lines, lastBoilerOff, i) < lim.minOffMs - timingSlackMs
                && !inFrost(timeOf(o)))
                found.append({ shortOffTime, i,
                    QStringLiteral("%1 ms after the stop, off time %2 ms")
                        .arg(between(lines, lastBoilerOff, i))
                        .arg(lim.minOffMs) });
        } else if (isRelay(o, QStringLiteral("pump"))) {
            pump = on;
            if (on)
                continue;
            if (boiler)
                found.append({ boilerWithoutPump, i, QString() });
            else if (lastBoilerOff >= 0
                && between(lines, lastBoilerOff, i) < lim.overrunMs - timingSlackMs
                // The second signal may come before the boiler's relay write.
                && !noteBetween(lines, QStringLiteral("second stop"), lastBoilerOn, i))
                found.append({ shortOverrun, i,
                    QStringLiteral("pump off %1 ms after the boiler, overrun %2 ms")
                        .arg(between(lines, lastBoilerOff, i))
                        .arg(lim.overrunMs) });
        }
    }
    if (lines.isEmpty())
        return found;

    const qint64 end = timeOf(lines.last());
    // Offline after its failed polls, then a cycle of the logic and a poll of the boiler card.
    const qint64 silentReaction = (lim.offlineAfter + 2) * lim.cardPollMs + lim.logicMs + latenessSlackMs;
    // A thermostat nobody can read asks for nothing, and no minimum on time
    // holds the boiler for it; one answering 0xFF polls slower.
    QList<span> silent = faultSpans(lines, QStringLiteral("thermostat"), QStringLiteral("missing"), end);
    const int missing = silent.size();
    silent += faultSpans(lines, QStringLiteral("thermostat"), QStringLiteral("ff"), end);
    // No controller runs from a crash to the next start: the card holds the
    // boiler as it was. A controller started meanwhile has never read the
    // thermostat card, and its start comes first.
    const QList<span> crashed = noteSpans(lines, QStringLiteral("crash"), QStringLiteral("start"), end);
    for (int k = 0; k < silent.size(); ++k) {
        const span &s = silent.at(k);
        const qint64 reaction = silentReaction + (k < missing ? 0 : (lim.offlineAfter + 2) * garbledPollMs);
        for (const span &piece : splitAtStarts(lines, s)) {
            const qint64 grace = reaction + (piece.from == s.from ? 0 : controllerStartMs);
            const qint64 deadline = reachable(lines, piece.from, piece.from + grace);
            for (const span &judged : without({ deadline, piece.to }, crashed)) {
                const int at = boilerOnDuring(lines, judged.from, judged.to);
                if (at < 0)
                    continue;
                found.append({ silentThermostat, at,
                    QStringLiteral("card silent since %1 ms, boiler on at %2 ms%3")
                        .arg(s.from)
                        .arg(qMax(judged.from, timeOf(lines.at(at))))
                        .arg(runOutcome(lines, at, s.from)) });
                break;
            }
        }
    }

    // The flag at the card's next poll, 10 s of lockout, then two cycles and a poll.
    const qint64 lockout = 10000 + 2 * lim.logicMs + 2 * lim.cardPollMs + latenessSlackMs;

    // A boiler card that cannot be read (0xFF, reads short) reads as low
    // pressure once `offlineAfter` polls have failed, and the lockout follows;
    // its writes still work. A controller started meanwhile is not judged: it
    // has never read that card.
    const qint64 unreadable = (lim.offlineAfter + 1) * (lim.cardPollMs + garbledPollMs) + lockout;
    for (const QString &kind : { QStringLiteral("ff"), QStringLiteral("shortread") }) {
        for (const span &s : faultSpans(lines, QStringLiteral("card1"), kind, end))
            boilerOffWithin(
                lines, s, unreadable, 0, true, unreadableBoilerCard, QStringLiteral("card1 ") + kind, &found);
    }
    // Low for 8 s, good for 2: the lockout adds the low time up over 20 s.
    for (const span &s : noteSpans(lines, QStringLiteral("flicker"), QStringLiteral("flicker end"), end))
        boilerOffWithin(lines, s, 14000 + lockout - 10000, controllerStartMs, false, flickeringPressure,
            QStringLiteral("pressure flickering"), &found);
    // A frost sensor that cannot be read protects nothing: once its last reading
    // is stale, only a thermostat's call may fire the boiler. A controller started
    // meanwhile has no reading of it at all. Not judged: the calls, a crashed
    // controller until the next start, a boiler card that cannot be switched.
    QList<span> excused
        = demandSpans(lines, end) + noteSpans(lines, QStringLiteral("crash"), QStringLiteral("start"), end);
    for (const span &away : faultSpans(lines, QStringLiteral("card1"), QStringLiteral("missing"), end))
        excused.append({ away.from, away.to + lim.cardPollMs + lim.logicMs + latenessSlackMs });
    const qint64 staleReaction = lim.staleAfterMs + lim.minOnMs + lim.logicMs + lim.cardPollMs + latenessSlackMs;
    const qint64 startReaction = controllerStartMs + lim.logicMs + lim.cardPollMs + latenessSlackMs;
    for (const QString &kind : { QStringLiteral("crc"), QStringLiteral("missing") }) {
        for (const span &s : faultSpans(lines, lim.frostSensor, kind, end)) {
            for (const span &piece : splitAtStarts(lines, s)) {
                const qint64 from = piece.from + (piece.from == s.from ? staleReaction : startReaction);
                for (const span &judged : without({ from, piece.to }, excused)) {
                    const int at = boilerOnDuring(lines, judged.from, judged.to);
                    if (at < 0)
                        continue;
                    found.append({ staleFrostSensor, at,
                        QStringLiteral("%1 sensor %2 since %3 ms, no call for heat at %4 ms, boiler on%5")
                            .arg(lim.frostSensor, kind)
                            .arg(s.from)
                            .arg(qMax(judged.from, timeOf(lines.at(at))))
                            .arg(runOutcome(lines, at, s.from)) });
                    break;
                }
            }
        }
    }
    for (const span &s : lowPressureSpans(lines, end)) {
        // A controller started during the drop knows nothing of it: its lockout
        // begins at its own start, whether that falls inside the first one or after.
        for (const span &piece : splitAtStarts(lines, s)) {
            const qint64 grace = lockout + (piece.from == s.from ? 0 : controllerStartMs);
            const qint64 deadline = reachable(lines, piece.from, piece.from + grace);
            const int at = deadline < piece.to ? boilerOnDuring(lines, deadline, piece.to) : -1;
            if (at >= 0)
                found.append({ lowPressure, at,
                    QStringLiteral("pressure low since %1 ms, boiler on at %2 ms%3")
                        .arg(s.from)
                        .arg(qMax(deadline, timeOf(lines.at(at))))
                        .arg(runOutcome(lines, at, s.from)) });
        }
    }
    return found;
}

void plantInvariants::boilerOffWithin(const QList<QJsonObject> &lines, const span &s, qint64 grace, qint64 restartGrace,
    bool firstOnly, const QString &rule, const QString &what, QList<violation> *found) const
{
    for (const span &piece : splitAtStarts(lines, s)) {
        const bool first = piece.from == s.from;
        if (!first && firstOnly)
            break;
        const qint64 deadline = reachable(lines, piece.from, piece.from + grace + (first ? 0 : restartGrace));
        const int at = deadline < piece.to ? boilerOnDuring(lines, deadline, piece.to) : -1;
        if (at >= 0)
            found->append({ rule, at,
                QStringLiteral("%1 since %2 ms, boiler on at %3 ms%4")
                    .arg(what)
                    .arg(s.from)
                    .arg(qMax(deadline, timeOf(lines.at(at))))
                    .arg(runOutcome(lines, at, s.from)) });
    }
}

QList<plantInvariants::span> plantInvariants::noteSpans(
    const QList<QJsonObject> &lines, const QString &begin, const QString &endNote, qint64 end)
{
    QList<span> spans;
    qint64 since = -1;
    for (const QJsonObject &o : lines) {
        const QString command = commandOf(o);
        if (command == QStringLiteral("note ") + begin && since < 0)
            since = timeOf(o);
        else if (command == QStringLiteral("note ") + endNote && since >= 0) {
            spans.append({ since, timeOf(o) });
            since = -1;
        }
    }
    if (since >= 0)
        spans.append({ since, end });
    return spans;
}

bool plantInvariants::onlyDemandBetween(const QList<QJsonObject> &lines, int from, int to) const
{
    // A fault or a pressure drop that began before the run counts too: the card
    // may be silent still, the pressure low still.
    bool lowBefore = false;
    for (int i = 0; i < to; ++i) {
        const QJsonObject &o = lines.at(i);
        const QString event = o.value(QStringLiteral("event")).toString();
        if (event == QLatin1String("fault") && (i > from || o.value(QStringLiteral("active")).toBool()))
            return false;
        const QString command = commandOf(o);
        if (i <= from) {
            if (command.startsWith(QLatin1String("pressure ")))
                lowBefore = command.mid(9).toDouble() < lim.lowBar;
            continue;
        }
        if (command.startsWith(QLatin1String("pressure")) || command.startsWith(QLatin1String("fault"))
            || command.startsWith(QLatin1String("note")))
            return false;
    }
    return !lowBefore;
}

// Pairs each start of a fault with its next end. A repeated start keeps the earlier time, an end
// without a start is passed over, and a fault still active at the last line runs to `end`.
QList<plantInvariants::span> plantInvariants::faultSpans(
    const QList<QJsonObject> &lines, const QString &target, const QString &kind, qint64 end)
{
    QList<span> spans;
    qint64 since = -1;
    for (const QJsonObject &o : lines) {
        if (o.value(QStringLiteral("event")) != QStringLiteral("fault") || o.value(QStringLiteral("target")) != target
            || o.value(QStringLiteral("fault")) != kind)
            continue;
        if (o.value(QStringLiteral("active")).toBool()) {
            if (since < 0)
                since = timeOf(o);
        } else if (since >= 0) {
            spans.append({ since, timeOf(o) });
            since = -1;
        }
    }
    if (since >= 0)
        spans.append({ since, end });
    return spans;
}

// Works like faultSpans(), but reads the accepted pressure commands: "pressure 0.4" opens a span
// if 0.4 lies below lowBar, and the first value at or above it closes the span. Without such a
// command the pressure counts as not low.
QList<plantInvariants::span> plantInvariants::lowPressureSpans(const QList<QJsonObject> &lines, qint64 end) const
{
    QList<span> spans;
    qint64 since = -1;
    for (const QJsonObject &o : lines) {
        const QString command = commandOf(o);
        if (!command.startsWith(QLatin1String("pressure ")))
            continue;
        // 9 is the length of "pressure " with its space, so the rest is the number.
        const bool low = command.mid(9).toDouble() < lim.lowBar;
        if (low && since < 0) {
            since = timeOf(o);
        } else if (!low && since >= 0) {
            spans.append({ since, timeOf(o) });
            since = -1;
        }
    }
    if (since >= 0)
        spans.append({ since, end });
    return spans;
}

// Moves a deadline past every time card1 was missing, as no relay can be switched meanwhile. With
// a poll of 1000 ms and a cycle of 500 ms, each outage adds 3000 ms after its end. Outages from 10
// to 12 s and from 14 to 16 s move a deadline of 11 s first to 15 s, which falls into the second
// one, and then to 19 s.
qint64 plantInvariants::reachable(const QList<QJsonObject> &lines, qint64 from, qint64 deadline) const
{
    const QList<span> unreachable
        = faultSpans(lines, QStringLiteral("card1"), QStringLiteral("missing"), timeOf(lines.last()));
    bool moved = true;
    // Repeats until nothing moves, because a later deadline may run into another outage. It ends
    // because the deadline only grows and each outage can move it once at most.
    while (moved) {
        moved = false;
        for (const span &s : unreachable) {
            // After the card answers again, its next poll writes what the logic wants.
            const qint64 after = s.to + lim.cardPollMs + lim.logicMs + latenessSlackMs;
            if (s.from <= deadline && s.to >= from && after > deadline) {
                deadline = after;
                moved = true;
            }
        }
    }
    return deadline;
}

QList<plantInvariants::span> plantInvariants::demandSpans(const QList<QJsonObject> &lines, qint64 end) const
{
    // Seen open within two polls of the thermostat card (its input settles),
    // then a cycle of the logic, the minimum on time and a poll of the boiler card.
    const qint64 release = 3 * lim.cardPollMs + lim.logicMs + lim.minOnMs + latenessSlackMs;
    QList<span> spans;
    bool room = false;
    bool tank = false;
    qint64 since = -1;
    for (const QJsonObject &o : lines) {
        if (o.value(QStringLiteral("event")) != QStringLiteral("thermostat"))
            continue;
        const bool closed = o.value(QStringLiteral("closed")).toBool();
        (o.value(QStringLiteral("name")) == QStringLiteral("room") ? room : tank) = closed;
        if ((room || tank) && since < 0) {
            since = timeOf(o);
        } else if (!room && !tank && since >= 0) {
            spans.append({ since, timeOf(o) + release });
            since = -1;
        }
    }
    if (since >= 0)
        spans.append({ since, end });
    return spans;
}

QList<plantInvariants::span> plantInvariants::frostSpans(const QList<QJsonObject> &lines, qint64 end) const
{
    const QString held = QStringLiteral("sensor %1 ").arg(lim.frostSensor);
    QList<span> spans;
    qint64 since = -1;
    for (const QJsonObject &o : lines) {
        const QString command = commandOf(o);
        if (!command.startsWith(held))
            continue;
        bool number = false;
        const double reading = command.mid(held.size()).toDouble(&number);
        if (number && reading < lim.frostTemp && since < 0) {
            since = timeOf(o);
        } else if (!(number && reading < lim.frostTemp) && since >= 0) {
            spans.append({ since, timeOf(o) });
            since = -1;
        }
    }
    if (since >= 0)
        spans.append({ since, end });
    return spans;
}

QList<plantInvariants::span> plantInvariants::without(const span &s, QList<span> holes)
{
    std::sort(holes.begin(), holes.end(), [](const span &a, const span &b) { return a.from < b.from; });
    QList<span> left;
    qint64 from = s.from;
    for (const span &hole : qAsConst(holes)) {
        if (hole.from >= s.to)
            break;
        if (hole.from > from)
            left.append({ from, hole.from });
        from = qMax(from, hole.to);
    }
    if (from < s.to)
        left.append({ from, s.to });
    return left;
}

// Cuts a span at each controller start strictly inside it: 10 to 50 s with a start at 30 s becomes
// 10 to 30 and 30 to 50. The pieces join without gaps, and without a start the span comes back
// whole.
QList<plantInvariants::span> plantInvariants::splitAtStarts(const QList<QJsonObject> &lines, const span &s)
{
    QList<span> pieces { s };
    for (const QJsonObject &o : lines) {
        const qint64 t = timeOf(o);
        if (t > pieces.last().from && t < s.to && commandOf(o) == QLatin1String("note start")) {
            pieces.last().to = t;
            pieces.append({ t, s.to });
        }
    }
    return pieces;
}

// Gives the index of the line that had the boiler on: the one already in force at `from`, else the
// first start up to and including `to`, else -1. The line found may therefore be older than
// `from`, and so may the time shown in a violation's detail.
int plantInvariants::boilerOnDuring(const QList<QJsonObject> &lines, qint64 from, qint64 to)
{
    // The boiler line in force at `from`, while it was on.
    int lastOn = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonObject &o = lines.at(i);
        if (!isRelay(o, QStringLiteral("boiler")))
            continue;
        const qint64 t = timeOf(o);
        const bool on = o.value(QStringLiteral("on")).toBool();
        if (t < from) {
            lastOn = on ? i : -1;
            continue;
        }
        // A boiler that was already on settles the answer, so the lines after `from` matter only
        // if it was off.
        if (lastOn >= 0 || t > to)
            break;
        if (on)
            return i;
    }
    return lastOn;
}

QString plantInvariants::runOutcome(const QList<QJsonObject> &lines, int at, qint64 since)
{
    qint64 off = -1;
    for (int i = at + 1; i < lines.size() && off < 0; ++i) {
        if (isRelay(lines.at(i), QStringLiteral("boiler")) && !lines.at(i).value(QStringLiteral("on")).toBool())
            off = timeOf(lines.at(i));
    }
    // Whoever ran the plant meanwhile: a controller killed, stopped or started
    // in between changes what the boiler could have done.
    QStringList controller;
    const qint64 until = off < 0 ? timeOf(lines.last()) : off;
    for (const QJsonObject &o : lines) {
        const QString command = commandOf(o);
        const qint64 t = timeOf(o);
        if (t >= since && t <= until && command.startsWith(QLatin1String("note ")))
            controller << QStringLiteral("%1 at %2 ms").arg(command.mid(5)).arg(t);
    }
    return QStringLiteral(", %1; %2")
        .arg(off < 0 ? QStringLiteral("still on at the end") : QStringLiteral("off at %1 ms").arg(off),
            controller.isEmpty() ? QStringLiteral("no controller stop, crash or start between")
                                 : QStringLiteral("between: ") + controller.join(QStringLiteral(", ")));
}

// Counts the lines that switch the boiler on, not changes of state, so two in a row without a stop
// count as two.
int plantInvariants::boilerStarts(const QList<QJsonObject> &lines)
{
    int starts = 0;
    for (const QJsonObject &o : lines) {
        if (isRelay(o, QStringLiteral("boiler")) && o.value(QStringLiteral("on")).toBool())
            ++starts;
    }
    return starts;
}

QString plantInvariants::describe(const QList<QJsonObject> &lines, const violation &v)
{
    QStringList text { QStringLiteral("%1 (line %2)%3")
            .arg(v.rule)
            .arg(v.index)
            .arg(v.detail.isEmpty() ? QString() : QStringLiteral(": ") + v.detail) };
    constexpr int context = 12;
    for (int i = qMax(0, v.index - context); i < qMin<int>(lines.size(), v.index + 4); ++i) {
        text << QStringLiteral("%1 %2").arg(i == v.index ? QStringLiteral(">>") : QStringLiteral("  "),
            QString::fromUtf8(QJsonDocument(lines.at(i)).toJson(QJsonDocument::Compact)));
    }
    return text.join(QLatin1Char('\n'));
}
