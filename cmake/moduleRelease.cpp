#include <QtGlobal>

// The release a module was built for; the loader refuses a module of another.
extern "C" Q_DECL_EXPORT const char *hestavarModuleRelease()
{
    return HESTAVAR_MODULE_RELEASE;
}
