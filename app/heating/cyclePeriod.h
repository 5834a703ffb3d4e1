/*
 * Holds one constant, a standard period of 1000 ms, or one second.
 */
#ifndef CYCLEPERIOD_H
#define CYCLEPERIOD_H

namespace cyclePeriod
{

const int standardMs = 1000;

} // namespace cyclePeriod

#endif
