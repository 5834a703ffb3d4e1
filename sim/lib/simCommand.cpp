/*
 * Turns a line of text into a simCommand by splitting it at whitespace and matching the
 * lower-cased first word against one group of verbs after another. Each group checks its word
 * count and arguments before it sets the type, so a line that fails stays invalid and carries an
 * error text. The target and kind lists feed both the checks and the error messages, and
 * virtualHouse uses the target lists to route faults.
 */
#include "simCommand.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace
{

const QStringList thermostats { QStringLiteral("room"), QStringLiteral("tank") };

// Works on its own copy of the command, so the trimmed text survives and can be reported beside
// the error.
simCommand failed(simCommand c, const QString &why)
{
    c.type = simCommand::kind::invalid;
    c.error = why;
    return c;
}

// Reads a finite number into `c.value`; false when the word is not one.
bool readNumber(simCommand &c, const QString &word)
{
    bool ok = false;
    const double v = word.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    c.value = v;
    return true;
}

} // namespace

QStringList simCommand::cardTargets()
{
    return { QStringLiteral("card1"), QStringLiteral("thermostat") };
}

QStringList simCommand::sensorTargets()
{
    return { QStringLiteral("flow"), QStringLiteral("return") };
}

QStringList simCommand::plantTargets()
{
    return { QStringLiteral("boiler"), QStringLiteral("pump") };
}

QStringList simCommand::faultKinds(const QString &target)
{
    if (target == QLatin1String("boiler"))
        return { QStringLiteral("nofire") };
    if (target == QLatin1String("pump"))
        return { QStringLiteral("noflow") };
    if (cardTargets().contains(target))
        return { QStringLiteral("missing"), QStringLiteral("refused"), QStringLiteral("shortread"),
            QStringLiteral("ff"), QStringLiteral("nanpressure") };
    if (sensorTargets().contains(target))
        return { QStringLiteral("crc"), QStringLiteral("missing") };
    // An empty list marks an unknown target; parse() relies on this to tell a wrong target from a
    // wrong kind.
    return {};
}

simCommand simCommand::parse(const QString &line)
{
    simCommand c;
    c.text = line.trimmed();
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList words = c.text.split(spaces, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return failed(c, QStringLiteral("empty command"));

    const QString verb = words.first().toLower();
    const int args = words.size() - 1;

    static const QHash<QString, kind> numberVerbs { { QStringLiteral("outside"), kind::outside },
        { QStringLiteral("room"), kind::room }, { QStringLiteral("tank"), kind::tank },
        { QStringLiteral("pressure"), kind::pressure }, { QStringLiteral("scale"), kind::scale } };
    if (numberVerbs.contains(verb)) {
        // The count is tested first because words.at(1) is out of range for a lone verb. The
        // groups below rely on the same short-circuit order.
        if (args != 1 || !readNumber(c, words.at(1)))
            return failed(c, QStringLiteral("%1 takes one number").arg(verb));
        // The scale multiplies elapsed time, so zero would freeze the model and a negative factor
        // would run it backwards.
        if (verb == QLatin1String("scale") && c.value <= 0.0)
            return failed(c, QStringLiteral("scale must be above 0"));
        c.type = numberVerbs.value(verb);
        return c;
    }

    if (verb == QLatin1String("setpoint") || verb == QLatin1String("differential")) {
        if (args != 2 || !thermostats.contains(words.at(1).toLower()) || !readNumber(c, words.at(2)))
            return failed(c, QStringLiteral("%1 takes room or tank and a number").arg(verb));
        c.type = verb == QLatin1String("setpoint") ? kind::setpoint : kind::differential;
        c.target = words.at(1).toLower();
        return c;
    }

    if (verb == QLatin1String("thermostat")) {
        static const QStringList modes { QStringLiteral("open"), QStringLiteral("closed"), QStringLiteral("auto") };
        if (args != 2 || !thermostats.contains(words.at(1).toLower()) || !modes.contains(words.at(2).toLower()))
            return failed(c, QStringLiteral("thermostat takes room or tank and open, closed or auto"));
        c.type = kind::thermostat;
        c.target = words.at(1).toLower();
        c.option = words.at(2).toLower();
        return c;
    }

    if (verb == QLatin1String("sensor")) {
        // The word "auto" has to be recognised before the number check, which would refuse it.
        // "sensor flow 35" leaves option empty and value 35, while "sensor flow auto" sets option
        // and leaves value at 0.
        const bool automatic = args == 2 && words.at(2).toLower() == QLatin1String("auto");
        if (args != 2 || !sensorTargets().contains(words.at(1).toLower())
            || (!automatic && !readNumber(c, words.at(2))))
            return failed(c, QStringLiteral("sensor takes flow or return and a number or auto"));
        c.type = kind::sensor;
        c.target = words.at(1).toLower();
        if (automatic)
            c.option = QStringLiteral("auto");
        return c;
    }

    // This must stand before the general clear branch, where "all" would be refused as an unknown
    // target.
    if (verb == QLatin1String("clear") && args == 1 && words.at(1).toLower() == QLatin1String("all")) {
        c.type = kind::clearAll;
        return c;
    }

    if (verb == QLatin1String("fault") || verb == QLatin1String("clear")) {
        const QString target = args >= 1 ? words.at(1).toLower() : QString();
        const QStringList kinds = faultKinds(target);
        if (kinds.isEmpty())
            return failed(c,
                QStringLiteral("%1 takes one of %2")
                    .arg(verb, (cardTargets() + sensorTargets() + plantTargets()).join(QStringLiteral(", "))));
        // The kind must belong to this target: "fault flow crc" passes, but "fault flow ff" fails
        // because only the cards have that kind. Whether the fault is active at the moment is not
        // checked here.
        if (args != 2 || !kinds.contains(words.at(2).toLower()))
            return failed(
                c, QStringLiteral("%1 %2 takes one of %3").arg(verb, target, kinds.join(QStringLiteral(", "))));
        c.type = verb == QLatin1String("fault") ? kind::fault : kind::clear;
        c.target = target;
        c.option = words.at(2).toLower();
        return c;
    }

    // With extra words "status" falls through to the unknown-command error, and so does a "note"
    // without text.
    if (verb == QLatin1String("status") && args == 0) {
        c.type = kind::status;
        return c;
    }

    if (verb == QLatin1String("note") && args > 0) {
        c.type = kind::note;
        c.option = c.text.mid(c.text.indexOf(words.at(1)));
        return c;
    }

    return failed(c, QStringLiteral("unknown command \"%1\"").arg(verb));
}
