#include "moduleLoader.h"

#include <QLibrary>
#include <QMutex>

#include <map>
#include <memory>

#include "platform.h"
#include "programVersion.h"

namespace
{

// Loaded libraries stay mapped: objects they made live as long as the program,
// and threads of theirs may run inside them.
bool load(QLibrary &library, QString *error)
{
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (library.load())
        return true;
    *error = library.errorString();
    return false;
}

} // namespace

namespace moduleLoader
{

void *entry(const QString &name, const char *symbol, QString *error)
{
    QLibrary library(platform::moduleDirectory() + QLatin1Char('/') + name + QStringLiteral(".so"));
    if (!load(library, error))
        return nullptr;
    // A module of another release may expect other types behind the same entry point.
    using releaseFunction = const char *(*)();
    const auto release = reinterpret_cast<releaseFunction>(library.resolve("hestavarModuleRelease"));
    if (!release) {
        *error = QStringLiteral("%1 names no release").arg(library.fileName());
        return nullptr;
    }
    if (qstrcmp(release(), programVersion::text()) != 0) {
        *error = QStringLiteral("%1 is of release %2, the program of %3")
                     .arg(library.fileName(), QString::fromUtf8(release()), QString::fromUtf8(programVersion::text()));
        return nullptr;
    }
    void *function = reinterpret_cast<void *>(library.resolve(symbol));
    if (!function)
        *error = QStringLiteral("%1 has no entry point %2").arg(library.fileName(), QLatin1String(symbol));
    return function;
}

QLibrary *systemLibrary(const QString &name, int major, QString *error)
{
    static QMutex lock;
    static std::map<QString, std::unique_ptr<QLibrary>> loaded;
    const QMutexLocker locked(&lock);
    std::unique_ptr<QLibrary> &library = loaded[name + QLatin1Char('.') + QString::number(major)];
    if (!library)
        library = std::make_unique<QLibrary>(name, major);
    return library->isLoaded() || load(*library, error) ? library.get() : nullptr;
}

} // namespace moduleLoader
