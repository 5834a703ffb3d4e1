/*
 * Makes short-lived certificates by running the openssl command line tool in a given folder. One
 * helper starts the tool and reduces its outcome to true or false, and the two makers assemble its
 * arguments. File names are relative to that folder, so makeServer() finds the authority's files
 * only when makeAuthority() has put them in the same one.
 */
#include "testCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace testCertificates
{

namespace
{

bool openssl(const QString &folder, const QStringList &arguments)
{
    QProcess tool;
    tool.setWorkingDirectory(folder);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("openssl"), arguments);
    // waitForFinished is false for a tool that did not start as well as for one still running
    // after 30 seconds, and the exit code means something only after a normal exit.
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

} // namespace

bool makeAuthority(const QString &folder, const QString &name, const QString &subject, const QStringList &key)
{
    // With -x509 the result is a self-signed certificate instead of a request.
    return openssl(folder,
        QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + key
            + QStringList { QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                name + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                subject });
}

bool makeServer(const QString &folder, const QString &authority, const QString &altName, const QString &subject,
    const QStringList &key)
{
    QFile ext(QDir(folder).filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    ext.write("subjectAltName=" + altName.toLatin1() + "\n");
    // Closing flushes the extension to the file for the signing call below, which reads it from
    // there; the request itself is given no alternative name.
    ext.close();
    return openssl(folder,
               QStringList { QStringLiteral("req") } + key
                   + QStringList { QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                       QStringLiteral("server.csr"), QStringLiteral("-subj"), subject })
        && openssl(folder,
            { QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                QStringLiteral("-CA"), authority + QStringLiteral(".crt"), QStringLiteral("-CAkey"),
                authority + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                QStringLiteral("server.crt"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                QStringLiteral("server.ext") });
}

} // namespace testCertificates
