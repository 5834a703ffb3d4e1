/*
 * Gives the fuzz targets their application object, a fresh folder for each input and a check that
 * aborts. initialise() must run before scratchFolder(), which uses the root it creates.
 */
#include "fuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzzSupport
{

namespace
{

// Never destroyed: libFuzzer ends the process with exit(), after Qt's own statics may be gone.
QCoreApplication *application = nullptr;
// Removed with its contents on a normal exit; an abort skips that.
std::unique_ptr<QTemporaryDir> root;
int inputs = 0;

} // namespace

void initialise(int *argc, char ***argv)
{
    application = new QCoreApplication(*argc, *argv);
    root = std::make_unique<QTemporaryDir>();
}

QString scratchFolder()
{
    const QString previous = root->filePath(QString::number(inputs));
    QDir(previous).removeRecursively();
    // Counting up gives every input a path not used before.
    const QString folder = root->filePath(QString::number(++inputs));
    QDir().mkpath(folder);
    return folder;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A short write would test other bytes than the given input, so it stops the run.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        require(false, "scratch file written");
}

void require(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

} // namespace fuzzSupport
