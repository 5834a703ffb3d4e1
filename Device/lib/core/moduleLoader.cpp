#include "moduleLoader.h"

#include <QLibrary>

#include "platform.h"

namespace moduleLoader
{

void *entry(const QString &name, const char *symbol, QString *error)
{
    QLibrary library(platform::moduleDirectory() + QLatin1Char('/') + name + QStringLiteral(".so"));
    // Objects a module made live as long as the program: it stays mapped.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        *error = library.errorString();
        return nullptr;
    }
    void *function = reinterpret_cast<void *>(library.resolve(symbol));
    if (!function)
        *error = QStringLiteral("%1 has no entry point %2").arg(library.fileName(), QLatin1String(symbol));
    return function;
}

} // namespace moduleLoader
