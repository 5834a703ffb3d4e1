/*
 * Turns an alarm's name into the sentence and advice shown to the householder, and says whether
 * the alarm holds heating off. describe() tries the fixed table first, then two name patterns, and
 * last a general answer built on the alarm's own text. It keeps no state, so it can be called from
 * any thread.
 */
#include "alarmTexts.h"

namespace
{

// One row of the table; describe() copies the last three fields into an entry in this order.
struct known {
    const char *name;
    const char *text;
    const char *advice;
    bool stopsHeating;
};

// Rows are matched by the exact, case-sensitive name given to raise(), without the "alarm" prefix
// that the registry adds for its store key. Renaming an alarm where it is raised therefore drops
// it to the general answer unless its row follows. The texts are decoded as UTF-8.
const known table[] = {
    { "LowPressure", "The heating water pressure is low.",
        "Top it up to 1-1.5 bar at the filling loop; if it falls again, call your installer.", true },
    { "NoCirculation", "The pump runs but no water flows round the heating, so the boiler is kept off.",
        "Check that the valves at the boiler and on the radiators are open; if it stays, call your installer.", true },
    { "BoilerNotFiring", "The boiler was asked for heat but does not fire.",
        "Look at the boiler's own display for a fault and reset it as its manual says; if it will not start, "
        "call your installer.",
        true },
    { "InputStale", "The controller gets no fresh readings from its flow or frost sensors.",
        "The boiler is kept safe meanwhile. If this lasts more than a few minutes, call your installer.", true },
    { "FrostProtection", "Frost protection is running the heating because the pipes are near freezing.",
        "Nothing to do: it stops by itself once the frost risk has passed.", false },
    { "ValveManual", "The zone valve is held by its manual test on the Service tab.",
        "It goes back to automatic by itself shortly after the last touch on the Service tab.", false },
    { "ClockUnsynchronised", "The controller's clock shows a date before its software was made, so it cannot be right.",
        "Until the clock is set the programmes do as your installer chose (the notice says which). Connect the "
        "controller to the network, or ask your installer to set the clock.",
        false },
    { "TelemetryRefused", "The monitoring server does not accept the controller's readings.",
        "The heating is not affected; the readings are kept and sent later. Tell your installer.", false },
};

} // namespace

alarmTexts::entry alarmTexts::describe(const QString &name, const QString &text, const QString &place)
{
    // An exact match wins over the patterns below, and the raised text and place are then ignored.
    for (const known &k : table) {
        if (name == QLatin1String(k.name))
            return { QString::fromUtf8(k.text), QString::fromUtf8(k.advice), k.stopsHeating };
    }
    // A relay card's alarm: "<Prefix>Offline".
    if (name.endsWith(QLatin1String("Offline")) && name.size() > 7) {
        // The 7 is the length of "Offline": with no place, "Card1Offline" has 12 characters and
        // its first 5 give "Card1". The size check above keeps a bare "Offline" out, since it
        // would leave an empty card name.
        const QString card = place.isEmpty() ? name.left(name.size() - 7) : place;
        return { QStringLiteral("The relay card \"%1\" in the control box does not answer.").arg(card),
            QStringLiteral("The heating is kept safe meanwhile: what the card switches stays off and what it reads "
                           "counts as no demand. If it lasts more than a few minutes, call your installer."),
            true };
    }
    // A prefix match, so names with something added after it share this answer. The raised text
    // goes into the brackets, as it tells which mistake was found.
    if (name.startsWith(QLatin1String("ConfigurationProblem")))
        return { QStringLiteral("The controller's configuration has a mistake (%1).").arg(text),
            QStringLiteral("The controller runs with what it could read. Ask your installer to correct it."), false };
    return { text, QStringLiteral("If it lasts, call your installer."), true };
}
