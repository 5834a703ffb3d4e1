/*
 * Checks the command line, then runs the viewer in the event loop until its finished signal
 * supplies the exit status; a bad port ends with 2 before any connection is tried.
 */
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#include "logViewer.h"
#include "programVersion.h"

// hestavar-logviewer [host [port]]: follows the log stream of a controller
// whose config.xml enables the log server.
int main(int argc, char *argv[])
{
    if (programVersion::printIfAsked(argc, argv, "hestavar-logviewer"))
        return 0;
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString host = args.size() > 1 ? args.at(1) : QStringLiteral("127.0.0.1");
    bool ok = true;
    const int port = args.size() > 2 ? args.at(2).toInt(&ok) : 1234;
    // Checked before the cast to quint16, which would turn 65537 into 1.
    if (!ok || port <= 0 || port > 65535) {
        std::fprintf(stderr, "usage: hestavar-logviewer [host [port]]\n");
        return 2;
    }

    logViewer viewer;
    QObject::connect(&viewer, &logViewer::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    viewer.connectTo(host, static_cast<quint16>(port));
    return QCoreApplication::exec();
}
