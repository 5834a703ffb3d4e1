/*
 * Brings the boiler's relays to rest without a running controller. run() loads the configuration,
 * follows it from the control logic to the card and on to its bus, and takes the overrun still
 * owed from the plant record. It then repeats one cycle: read the relays, let safeState decide,
 * log, write the relays, look at the outcome. safeState holds the decisions; run() does the input
 * and output and turns the outcome into the exit status.
 */
#include "safeStateMode.h"

#include <QDomDocument>
#include <QThread>

#include "boilerSwitchBoard.h"
#include "controlLogic.h"
#include "datastore.h"
#include "debugComponent.h"
#include "debugMessage.h"
#include "i2cInterface.h"
#include "monotonicClock.h"
#include "plantRecord.h"
#include "safeState.h"
#include "terminalDebugClient.h"
#include "xmlConfig.h"
#include "xmlFile.h"

namespace
{

// The first element of `root` of the kind `tag` and type `type` that `accept` takes.
template <typename Accept>
QDomElement find(const QDomElement &root, const QString &tag, const QString &type, Accept accept)
{
    // The attribute is lowered before the comparison, so `type` must be given in lower case.
    // `accept` runs last, only on elements of the right tag and type; without a match the result
    // is a null element.
    for (const QDomElement &element : xmlConfig::children(root)) {
        if (xmlConfig::tag(element) == tag && element.attribute(QStringLiteral("type")).toLower() == type
            && accept(element))
            return element;
    }
    return QDomElement();
}

// How the service manager saw the controller end, for the log; empty outside a unit.
QString howItEnded()
{
    // systemd sets these three variables for its stop commands. After a kill -9 the text reads "
    // (controller ended: signal, killed KILL)".
    const QString result = qEnvironmentVariable("SERVICE_RESULT");
    if (result.isEmpty())
        return QString();
    return QStringLiteral(" (controller ended: %1, %2 %3)")
        .arg(result, qEnvironmentVariable("EXIT_CODE"), qEnvironmentVariable("EXIT_STATUS"));
}

// What the first look found and what follows from it.
QString firstLine(
    const safeState &state, const safeState::readback &seen, safeState::command write, qint64 owedMs, qint64 overrunMs)
{
    // Asked first because a boiler that may have fired is due the whole overrun: both texts name
    // overrunMs and leave owedMs out. The answer is that of `state` after its first step().
    if (state.boilerMayHaveFired()) {
        if (seen.boiler.has_value())
            return QStringLiteral("Safe state - boiler relay on: boiler off, pump runs on for %1 ms once the card "
                                  "reads it off")
                .arg(overrunMs);
        return QStringLiteral("Safe state - boiler relay gives no reading: boiler off, pump on until the card reads "
                              "it off, then %1 ms")
            .arg(overrunMs);
    }
    if (write == safeState::command::bothOff)
        return QStringLiteral("Safe state - boiler off, no overrun owed: pump off");
    if (write == safeState::command::none)
        return QStringLiteral("Safe state - boiler and pump off, no overrun owed");
    return QStringLiteral("Safe state - boiler off, pump owes %1 ms of its overrun").arg(owedMs);
}

} // namespace

namespace safeStateMode
{

int run(const QString &prefix)
{
    terminalDebugClient terminal;
    terminal.logLevel = 1;
    debugComponent log;
    log.configure(QStringLiteral("Safe State"), 0, -1);
    log.registerWithClient(&terminal);

    QDomDocument doc;
    QString message;
    if (!xmlFile::load(prefix + QStringLiteral("config.xml"), xmlFile::configLimit, &doc, &message)) {
        log.log(QStringLiteral("Safe state - configuration not read, boiler card unknown: %1").arg(message), 0,
            debugMessage::error);
        return 2;
    }
    const QDomElement root = doc.documentElement();
    // Each lookup feeds the next: `boilerout` picks the card that switches this output, and the
    // card's `interface` picks the I2C bus of that name. A control logic without `boilerout` is
    // passed over.
    const QDomElement logicElement = find(root, QStringLiteral("instrument"), QStringLiteral("controllogic"),
        [](const QDomElement &e) { return !xmlConfig::childText(e, QStringLiteral("boilerout")).isEmpty(); });
    const QString boilerOut = xmlConfig::childText(logicElement, QStringLiteral("boilerout"));
    const QDomElement cardElement = find(
        root, QStringLiteral("instrument"), QStringLiteral("boilerswitchboard"), [&](const QDomElement &e) {
            return boilerSwitchBoard::switchesOutput(xmlConfig::childText(e, QStringLiteral("dataprepend")), boilerOut);
        });
    const QString busName = xmlConfig::childText(cardElement, QStringLiteral("interface"));
    const QDomElement busElement = find(root, QStringLiteral("interface"), QStringLiteral("i2c"),
        [&](const QDomElement &e) { return xmlConfig::childText(e, QStringLiteral("name")) == busName; });
    if (logicElement.isNull() || cardElement.isNull() || busElement.isNull()) {
        log.log(QStringLiteral("Safe state - no boiler card on an I2C bus configured: nothing to do"), 1);
        return 0;
    }

    // Only the boiler's bus and card, read as the controller reads them, never started.
    i2cInterface bus;
    bus.configure(busElement);
    log.addChild(bus.debug.get());
    // The card is handed the address of `bus`, which must therefore be declared before it: locals
    // are destroyed in reverse order, so the bus outlives the card.
    QList<interface *> interfaces { &bus };
    boilerSwitchBoard card(nullptr, &interfaces);
    card.configure(cardElement);
    card.configureInstrument(cardElement);
    // Built only for its two timings, the overrun and the stop deadline; the loop below does not
    // use it.
    controlLogic logic(nullptr, nullptr, nullptr, nullptr);
    logic.configure(logicElement);
    logic.configureInstrument(logicElement);
    // A negative period counts as no overrun.
    const qint64 overrunMs = qMax(0, logic.shutdownPeriodMs());
    const qint64 deadlineMs = logic.stopDeadlineMs();
    // Cuts the six letters of "Demand" off the end: "boilerDemand" gives the relay "boiler" and
    // the readback "boilerControl". Both names serve the log lines only, not the switching.
    const QString relay = boilerOut.left(boilerOut.size() - QStringLiteral("Demand").size());
    const QString readback = relay + QStringLiteral("Control");

    plantRecord record(plantRecord::inStateDirectory());
    qint64 since = 0;
    qint64 owed = 0;
    QString why;
    bool mayBeOn = false;
    if (!record.load(&since, &owed, &why, &mayBeOn)) {
        // Without a usable record nothing counts as owed, unless mayBeOn raises it again below. An
        // empty reason is not worth a line.
        owed = 0;
        if (!why.isEmpty())
            log.log(QStringLiteral("Plant record not used: %1").arg(why), -1, debugMessage::warning);
    }
    // The controller never saw the boiler off: a relay that reads off now may
    // have opened only just, so the whole overrun is owed from here.
    if (mayBeOn)
        owed = overrunMs;

    safeState state(overrunMs, owed, deadlineMs, &monotonicClock::ms);
    bool first = true;
    bool silent = false;
    for (;;) {
        // New in each pass, so a failed read cannot leave an earlier reading behind for step().
        safeState::readback seen;
        const bool answered = card.readRelays(&seen.pump, &seen.boiler);
        // Logs changes only: `silent` still holds the result of the previous pass. Failed, failed,
        // answered gives two lines, and a card that answers from the start gives none.
        if (!answered && !silent)
            log.log(QStringLiteral("Safe state - boiler card not answering: %1; trying for up to %2 ms")
                        .arg(card.lastFailure())
                        .arg(deadlineMs),
                0, debugMessage::warning);
        else if (answered && silent)
            log.log(QStringLiteral("Safe state - boiler card answers again"), 0);
        silent = !answered;
        // Must be taken before step(), which can confirm the boiler off; comparing the two values
        // finds the pass in which that happens.
        const bool wasConfirmed = state.isConfirmed();
        const safeState::command write = state.step(seen);
        if (first) {
            log.log(firstLine(state, seen, write, owed, overrunMs) + howItEnded(),
                write == safeState::command::none && state.outcome() == safeState::result::done ? 1 : 0);
            first = false;
        }
        // Only an overrun that starts at this confirmation is recorded anew. mayBeOn adds the case
        // where the relay already reads off at the first look; a remainder carried over from the
        // record is not rewritten here.
        if (!wasConfirmed && state.isConfirmed() && (state.boilerMayHaveFired() || mayBeOn)) {
            log.log(QStringLiteral("Safe state - boiler off confirmed by %1, pump runs on for %2 ms")
                        .arg(readback)
                        .arg(state.overrunLeft()),
                0);
            // Should this helper be stopped in the overrun, the next controller runs the rest.
            if (!record.boilerStopped(state.overrunLeft(), &why))
                log.log(QStringLiteral("Plant record not written: %1").arg(why), -1, debugMessage::warning);
        }
        // The operands' order matters: the write is tried even when the card gave no reading, and
        // `answered` only keeps a silent card from adding a second warning. The boiler argument is
        // false for either command; the pump argument is true only for boilerOffPumpOn.
        if (write != safeState::command::none && !card.switchRelays(write == safeState::command::boilerOffPumpOn, false)
            && answered)
            log.log(QStringLiteral("Safe state - relays not written: %1").arg(card.lastFailure()), -1,
                debugMessage::warning);
        // Looked at after the write, so a command from the last step() has still been tried. The
        // record is not marked as paid on this way out.
        if (state.outcome() == safeState::result::failed) {
            log.log(QStringLiteral("Safe state - boiler off not confirmed by %1 within %2 ms: relay %3 may still be on")
                        .arg(readback)
                        .arg(deadlineMs)
                        .arg(relay),
                0, debugMessage::error);
            return 1;
        }
        if (state.outcome() == safeState::result::done) {
            // Nothing was written in this last pass: the record stays untouched and no closing
            // line follows.
            if (write == safeState::command::none)
                return 0;
            if (!record.overrunPaid(&why))
                log.log(QStringLiteral("Plant record not written: %1").arg(why), -1, debugMessage::warning);
            // With nothing owed and no boiler that may have fired, the first line has already told
            // of the pump going off.
            if (state.boilerMayHaveFired() || owed > 0)
                log.log(QStringLiteral("Safe state - overrun passed, pump off"), 0);
            return 0;
        }
        // The card's own period sets the pace, so the end of the overrun or the deadline can be
        // noticed about one period late.
        QThread::msleep(static_cast<unsigned long>(card.periodMs()));
    }
}

} // namespace safeStateMode
