/*
 * Serves the release constants from hestavarVersion.h and scans the command line for a request to
 * print them.
 */
#include "programVersion.h"

#include <cstdio>
#include <cstring>

#include "hestavarVersion.h"

namespace programVersion
{

const char *text()
{
    return HESTAVAR_VERSION;
}

long long releaseEpochMs()
{
    return HESTAVAR_RELEASE_EPOCH * 1000;
}

bool printIfAsked(int argc, char *argv[], const char *program)
{
    // Starts at 1 because argv[0] is not an argument.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", program, text());
            return true;
        }
    }
    return false;
}

} // namespace programVersion
