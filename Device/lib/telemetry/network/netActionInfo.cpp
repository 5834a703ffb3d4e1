#include "netActionInfo.h"

#include <atomic>

quint64 netActionInfo::nextTicket()
{
    // Shared by every sampler, so no two requesters ever hold the same number.
    static std::atomic<quint64> last { 0 };
    return ++last;
}
