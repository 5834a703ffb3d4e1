#include <QtGlobal>

// A module with one entry point, for the loader's tests.
extern "C" Q_DECL_EXPORT int hestavarProbe()
{
    return 42;
}
