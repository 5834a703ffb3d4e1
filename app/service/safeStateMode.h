#ifndef SAFESTATEMODE_H
#define SAFESTATEMODE_H

#include <QString>

// `hestavar --safe-state`: the stop helper the service manager runs once the
// controller has ended, however it ended (an orderly stop, a crash, kill -9,
// the watchdog). It reads config.xml under `prefix`, opens the boiler's card
// and nothing else (no screen, no network, no other instrument), and leaves
// the plant safe: the boiler off, the pump for whatever overrun is still owed
// (safeState). Not for use while a controller runs: both would drive the card.
//
// Exit status: 0 when the card has read the boiler off and the pump has run
// its due (at once after an orderly stop, which leaves nothing to do), 1 when
// the card did not confirm the boiler off within the logic's `stopdeadline`,
// 2 when the configuration could not be read.
namespace safeStateMode
{

int run(const QString &prefix);

} // namespace safeStateMode

#endif
