#ifndef CYCLEPERIOD_H
#define CYCLEPERIOD_H

class debugComponent;

namespace cyclePeriod
{

const int standardMs = 1000;

// The cycle period to run with: `configured` when it is positive; otherwise
// (0, negative, or a text that read as 0) the standard period, logged through
// `debug`. A zero-interval cycle would spin and flood the store.
int usable(int configured, debugComponent *debug);

} // namespace cyclePeriod

#endif
