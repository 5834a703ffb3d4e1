#ifndef CRASHPOINT_H
#define CRASHPOINT_H

// Lets a test stop the process dead at a named step of a sequence that must
// survive power cuts: when $HESTAVAR_CRASH_AT names `step`, the process ends
// there with _exit(86), leaving files exactly as a power cut after that step
// would (apart from unsynced data). Unset, it does nothing.
namespace crashPoint
{

void at(const char *step);

} // namespace crashPoint

#endif
