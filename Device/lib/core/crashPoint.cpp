#include "crashPoint.h"

#include <QByteArray>

#include <unistd.h>

namespace crashPoint
{

void at(const char *step)
{
    // Read once: the hook costs one comparison on the paths it guards.
    static const QByteArray wanted = qgetenv("HESTAVAR_CRASH_AT");
    if (!wanted.isEmpty() && wanted == step)
        ::_exit(86);
}

} // namespace crashPoint
